#!/usr/bin/env python3
"""A radio station on 127.0.0.1 speaking ICY (SHOUTcast-style) HTTP.

It loops one audio file for ever. A client sending "Icy-MetaData: 1" gets
"icy-metaint: METAINT" and, after every METAINT audio bytes, a metadata block:
the length byte L, then L * 16 bytes holding "StreamTitle='T';" padded with
NULs, T being the title of that block (titles cycle through --titles, one per
block; an empty title sends L = 0).

Paths:
  /stream         the station (status line --status, "ICY 200 OK" by default)
  /drop           the first connection is cut after --drop audio bytes
  /html           answers text/html
  /missing        answers 404
  /silent         sends its head, then nothing
  /_log           every request so far as JSON [{path, headers}]
  /_open          how many answers are streaming now

Usage: icy_station.py PORT_FILE AUDIO_FILE [--metaint N] [--rate BYTES_PER_S]
       [--status LINE] [--type CONTENT_TYPE] [--br KBITS] [--titles A|B|C]
       [--drop N] [--charset latin-1]
"""
import argparse
import json
import socket
import socketserver
import sys
import threading
import time

LOCK = threading.Lock()
LOG = []
DROPS = {"done": False}
OPEN = {"count": 0}


def block(title, charset):
    if not title:
        return b"\0"
    text = ("StreamTitle='%s';" % title).encode(charset)
    length = (len(text) + 15) // 16
    return bytes([length]) + text.ljust(length * 16, b"\0")


class Handler(socketserver.StreamRequestHandler):
    def read_head(self):
        request = self.rfile.readline(8192).decode("latin-1").strip()
        headers = {}
        for _ in range(100):
            line = self.rfile.readline(8192).decode("latin-1")
            if line in ("\r\n", "\n", ""):
                break
            name, _, value = line.partition(":")
            headers[name.strip()] = value.strip()
        parts = request.split(" ")
        return (parts[1] if len(parts) > 1 else "/"), headers

    def answer(self, status, headers, body=b""):
        head = status + "\r\n" + "".join("%s: %s\r\n" % kv for kv in headers) + "\r\n"
        self.wfile.write(head.encode("latin-1") + body)

    def handle(self):
        opts = self.server.opts
        path, headers = self.read_head()
        if path in ("/_log", "/_open"):
            with LOCK:
                body = json.dumps(LOG if path == "/_log" else OPEN["count"]).encode()
            self.answer("HTTP/1.0 200 OK", [("Content-Type", "application/json"),
                                           ("Content-Length", str(len(body)))], body)
            return
        with LOCK:
            LOG.append({"path": path, "headers": headers})
        if path == "/html":
            self.answer("HTTP/1.0 200 OK", [("Content-Type", "text/html; charset=utf-8")], b"<html></html>")
            return
        if path == "/missing":
            self.answer("HTTP/1.0 404 Not Found", [("Content-Type", "text/plain")], b"no")
            return
        meta = headers.get("Icy-MetaData", headers.get("icy-metadata")) == "1" and opts.metaint > 0
        head = [("Content-Type", opts.type), ("icy-name", "Station")]
        if opts.br:
            head.append(("icy-br", opts.br))
        if meta:
            head.append(("icy-metaint", str(opts.metaint)))
        self.answer(opts.status, head)
        self.wfile.flush()
        if path == "/silent":
            time.sleep(120)
            return
        cut = None
        if path == "/drop":
            with LOCK:
                if not DROPS["done"]:
                    DROPS["done"] = True
                    cut = opts.drop
        with LOCK:
            OPEN["count"] += 1
        try:
            self.stream(meta, cut)
        finally:
            with LOCK:
                OPEN["count"] -= 1

    def stream(self, meta, cut):
        opts = self.server.opts
        data = self.server.audio
        titles = opts.titles.split("|") if opts.titles else [""]
        pos, sent, until_block, blocks = 0, 0, opts.metaint, 0
        step = 4096
        started = time.monotonic()
        try:
            while True:
                n = min(step, len(data) - pos)
                if meta:
                    n = min(n, until_block)
                if cut is not None:
                    n = min(n, cut - sent)
                    if n <= 0:
                        return
                self.wfile.write(data[pos:pos + n])
                pos = (pos + n) % len(data)
                sent += n
                if meta:
                    until_block -= n
                    if until_block == 0:
                        self.wfile.write(block(titles[blocks % len(titles)], opts.charset))
                        blocks += 1
                        until_block = opts.metaint
                if opts.rate:
                    ahead = sent / opts.rate - (time.monotonic() - started)
                    if ahead > 0:
                        time.sleep(ahead)
        except (BrokenPipeError, ConnectionResetError):
            return


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    p = argparse.ArgumentParser()
    p.add_argument("port_file")
    p.add_argument("audio")
    p.add_argument("--metaint", type=int, default=16000)
    p.add_argument("--rate", type=float, default=0)
    p.add_argument("--status", default="ICY 200 OK")
    p.add_argument("--type", default="audio/mpeg")
    p.add_argument("--br", default="")
    p.add_argument("--titles", default="")
    p.add_argument("--drop", type=int, default=100000)
    p.add_argument("--charset", default="utf-8")
    opts = p.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.opts = opts
    with open(opts.audio, "rb") as f:
        server.audio = f.read()
    with open(opts.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    import os
    os.rename(opts.port_file + ".tmp", opts.port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
