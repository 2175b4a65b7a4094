#!/usr/bin/env python3
"""A feed server on 127.0.0.1: python's own file server over one folder.

The standard handler gives Last-Modified, If-Modified-Since answered 304
and HEAD; this one adds an ETag (from the file's time and size) with
If-None-Match answered 304, a paced body ("?rate=BYTES" per second), and
redirects: /redirect/N/PATH answers 302 to /redirect/N-1/PATH, then to
/PATH. GET /_log gives every request so far as [{method, path, headers}].

Usage: feed_server.py FOLDER PORT_FILE
"""
import json
import os
import sys
import threading
import time
import urllib.parse
from functools import partial
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
LOG = []


class Handler(SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def etag(self, path):
        st = os.stat(path)
        return '"%x-%x"' % (st.st_mtime_ns, st.st_size)

    def send_head(self):
        url = urllib.parse.urlsplit(self.path)
        with LOCK:
            LOG.append({"method": self.command, "path": url.path, "headers": dict(self.headers.items())})
        if url.path == "/_log":
            with LOCK:
                body = json.dumps(LOG).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return None
        parts = url.path.split("/")
        if len(parts) > 3 and parts[1] == "redirect":
            left = int(parts[2])
            rest = "/".join(parts[3:])
            target = "/redirect/%d/%s" % (left - 1, rest) if left > 1 else "/" + rest
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        path = self.translate_path(url.path)
        if os.path.isfile(path):
            tag = self.etag(path)
            if self.headers.get("If-None-Match") == tag:
                self.send_response(304)
                self.send_header("ETag", tag)
                self.end_headers()
                return None
        self.etag_value = tag if os.path.isfile(path) else None
        return super().send_head()

    def end_headers(self):
        if getattr(self, "etag_value", None):
            self.send_header("ETag", self.etag_value)
            self.etag_value = None
        super().end_headers()

    def copyfile(self, source, outputfile):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        rate = int(query.get("rate", ["0"])[0])
        if rate <= 0:
            return super().copyfile(source, outputfile)
        step = max(1, rate // 10)
        while True:
            chunk = source.read(step)
            if not chunk:
                return
            outputfile.write(chunk)
            outputfile.flush()
            time.sleep(0.1)


def main():
    folder, port_file = sys.argv[1], sys.argv[2]
    server = ThreadingHTTPServer(("127.0.0.1", 0), partial(Handler, directory=folder))
    server.daemon_threads = True
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
