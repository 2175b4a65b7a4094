#!/usr/bin/env python3
"""A stand-in for the online catalogues, on 127.0.0.1 only.

Routes come from a JSON fixture file, read again at every request (a new
text resets the counts of fail_times), so a test can replace them while the
server runs. The fixture is
{"routes": {"/path": ROUTE, ...}, "artists": [ARTIST, ...]}; a ROUTE is an
object with any of:
  status (200), headers {name: value}, body (text), json (any value), file (path),
  delay_head (seconds before the status line), delay_body (seconds after the
  first half of the body), cut (send half the body under the full
  Content-Length, then close), endless (chunked body that never ends),
  redirect (Location of a 302), raw (text sent as latin-1 bytes in place of
  any answer, then the connection closes, after hold seconds when given), no_length (the body without
  Content-Length, ended by closing), range_mode (a Range request of the
  route's body answered "ok": the bytes asked as 206; "other": 206 of the
  bytes one further, its Content-Range saying so; "short": 206 one byte
  short; "star": 206 whose complete length is "*"; "whole": 200 with all of
  it), fail_times n + fail_status (503): the first n
  requests of the path get that status, the later ones the route itself,
  artist_search (true: the known artists whose name, in lower case, is one of
  the quoted terms of the "query" parameter, as {"artists": [...]}).
A key "/path?query" (the query as sent) is tried before "/path".
A key ending in "/" whose ROUTE has folder (a directory) serves the files
beneath it (".m3u8" as application/vnd.apple.mpegurl, ".ts" as video/mp2t,
others as application/octet-stream), read at each request; with titles
{name: text} a playlist's "#EXTINF:" line before segment name gets that
title, and fail {name: status} answers that status for that name.
A path missing from the routes answers 404 with {"error": "Not Found"}.
GET /_log gives every request so far as [{path, query, headers, time,
method, body}], time on the monotonic clock in seconds. POST and PUT are
answered as GET, their body logged.

Usage: fake_catalogue.py FIXTURE PORT_FILE [--cert CERT --key KEY]
"""
import argparse
import json
import os
import re
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
LOG = []
COUNTS = {}
FIXTURE = {"path": None, "text": None, "data": {"routes": {}, "artists": []}}


def fixture():
    with LOCK:
        try:
            with open(FIXTURE["path"], encoding="utf-8") as f:
                text = f.read()
        except OSError:
            return FIXTURE["data"]
        if text != FIXTURE["text"]:
            FIXTURE["data"] = json.loads(text)
            FIXTURE["text"] = text
            COUNTS.clear()
        return FIXTURE["data"]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def send_body(self, status, body, headers=None, content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_folder(self, route, name):
        if name in route.get("fail", {}):
            return self.send_body(route["fail"][name], b'{"error":"failed"}')
        path = os.path.join(route["folder"], name)
        try:
            with open(path, "rb") as f:
                body = f.read()
        except OSError:
            return self.send_body(404, b'{"error":"Not Found"}')
        kind = {".m3u8": "application/vnd.apple.mpegurl", ".ts": "video/mp2t"}.get(
            os.path.splitext(name)[1], "application/octet-stream")
        titles = route.get("titles")
        if titles and name.endswith(".m3u8"):
            lines = body.decode("utf-8").split("\n")
            for i in range(len(lines) - 1):
                title = titles.get(lines[i + 1].strip())
                if lines[i].startswith("#EXTINF:") and title is not None:
                    lines[i] = lines[i].split(",", 1)[0] + "," + title
            body = "\n".join(lines).encode("utf-8")
        self.send_body(200, body, {}, kind)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.do_GET(self.rfile.read(length).decode("utf-8", "replace"))

    do_PUT = do_POST

    def do_GET(self, request_body=None):
        url = urllib.parse.urlsplit(self.path)
        now = time.monotonic()
        if url.path == "/_log":
            with LOCK:
                body = json.dumps(LOG).encode()
            return self.send_body(200, body)
        with LOCK:
            LOG.append({"path": url.path, "query": url.query, "headers": dict(self.headers.items()),
                        "time": now, "method": self.command, "body": request_body})
        data = fixture()
        routes = data.get("routes", {})
        route = routes.get(url.path + "?" + url.query) if url.query else None
        if route is None:
            route = routes.get(url.path)
        if route is None:
            for key, folder in routes.items():
                if key.endswith("/") and "folder" in folder and url.path.startswith(key):
                    return self.send_folder(folder, url.path[len(key):])
        if route is None:
            return self.send_body(404, b'{"error":"Not Found"}')
        with LOCK:
            seen = COUNTS.get(url.path, 0)
            COUNTS[url.path] = seen + 1
        if seen < route.get("fail_times", 0):
            return self.send_body(route.get("fail_status", 503), b'{"error":"busy"}')
        if "delay_head" in route:
            time.sleep(route["delay_head"])
        if "raw" in route:
            self.wfile.write(route["raw"].encode("latin-1"))
            self.wfile.flush()
            time.sleep(route.get("hold", 0))
            self.close_connection = True
            return
        if "redirect" in route:
            self.send_response(route.get("status", 302))
            self.send_header("Location", route["redirect"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        status = route.get("status", 200)
        headers = route.get("headers", {})
        if route.get("endless"):
            self.send_response(status)
            for name, value in headers.items():
                self.send_header(name, value)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = b"x" * 65536
            try:
                while True:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            except OSError:
                self.close_connection = True
            return
        if route.get("artist_search"):
            query = urllib.parse.parse_qs(url.query).get("query", [""])[0]
            terms = {t.lower() for t in re.findall(r'"((?:[^"\\]|\\.)*)"', query)}
            found = [a for a in data.get("artists", []) if a.get("name", "").lower() in terms]
            body = json.dumps({"created": "2026-01-01T00:00:00Z", "count": len(found), "offset": 0,
                               "artists": found}).encode()
        elif "file" in route:
            with open(route["file"], "rb") as f:
                body = f.read()
        elif "json" in route:
            body = json.dumps(route["json"]).encode()
        else:
            body = route.get("body", "").encode()
        content_type = headers.get("Content-Type", "application/json")
        headers = {k: v for k, v in headers.items() if k != "Content-Type"}
        asked = re.fullmatch(r"bytes=(\d+)-(\d+)", self.headers.get("Range", ""))
        mode = route.get("range_mode")
        if asked and mode and mode != "whole":
            first, last = int(asked.group(1)), int(asked.group(2))
            total = len(body)
            if mode == "other":
                first, last = first + 1, min(last + 1, total - 1)
            part = body[first:last + 1]
            if mode == "short":
                part = part[:-1]
            size = "*" if mode == "star" else str(total)
            headers = dict(headers, **{"Content-Range": "bytes %d-%d/%s" % (first, last, size)})
            return self.send_body(206, part, headers, content_type)
        if route.get("no_length"):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.close_connection = True
            return
        if route.get("cut") or "delay_body" in route:
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            for name, value in headers.items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            half = len(body) // 2
            self.wfile.write(body[:half])
            self.wfile.flush()
            if route.get("cut"):
                self.close_connection = True
                return
            time.sleep(route["delay_body"])
            self.wfile.write(body[half:])
            return
        self.send_body(status, body, headers, content_type)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("fixture")
    parser.add_argument("port_file")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    FIXTURE["path"] = args.fixture
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    port = server.server_address[1]
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, args.port_file)
    print(port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
