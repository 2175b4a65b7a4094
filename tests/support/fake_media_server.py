#!/usr/bin/python3
"""A scripted UPnP media server for the DLNA client tests, on 127.0.0.1: a
device description and a ContentDirectory whose Browse answers come from a
fixed tree built to reach the listing's edges.

  fake_media_server.py --port-file FILE --log FILE [--art FILE] [--media FILE]

It writes its port to FILE once it listens; with --media, every GET of
/media/... answers that file's bytes. Every Browse is logged as one
line "browse OBJECT FLAG START COUNT"; every GET as "get PATH".

Documents: /desc.xml (a media server: ConnectionManager first, then the
ContentDirectory at /cd), /renderer.xml (no ContentDirectory), /art.jpg
(the --art file as image/jpeg, when given), anything else 404. Containers under "0":
  zero   3 songs, TotalMatches always 0 (paged until an empty page)
  many   450 songs, pages of at most the asked count
  nonr   250 songs, answers without NumberReturned
  cycle  holds "cycle/a", which holds "cycle" again, one song in each
  deep   a chain of 40 levels below it (deep/1 ... deep/40), one song each
  ci     one song with a converted MP3 first and its FLAC after
  dup    two views of the same songs: "dup/albums" and "dup/folders"; a
         song by refID and one by the same file under other ids
  fault  every Browse of it or below is a UPnP fault 701
  empty  a container with an empty title
"""
import argparse
import re
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape, quoteattr

DIR = "urn:schemas-upnp-org:service:ContentDirectory:1"


def description(content_directory=True):
    services = (
        "<service><serviceType>urn:schemas-upnp-org:service:ConnectionManager:1</serviceType>"
        "<controlURL>/cm</controlURL></service>"
    )
    if content_directory:
        services += f"<service><serviceType>{DIR}</serviceType><controlURL>/cd</controlURL></service>"
    return (
        '<?xml version="1.0" encoding="utf-8"?><root xmlns="urn:schemas-upnp-org:device-1-0">'
        "<device><deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"
        "<UDN>uuid:fa4e0000-0000-4000-8000-0000000000cd</UDN><friendlyName>Fake server</friendlyName>"
        f"<modelName>fake</modelName><modelNumber>2.1</modelNumber><serviceList>{services}</serviceList>"
        "</device></root>"
    )


class Tree:
    def __init__(self, base):
        self.base = base
        self.children = {}  # id -> list of ("c", id, title) or ("i", xml)
        self.titles = {"0": "root"}
        self.parents = {}

    def container(self, parent, cid, title):
        self.children.setdefault(parent, []).append(("c", cid))
        self.children.setdefault(cid, [])
        self.titles[cid] = title
        self.parents.setdefault(cid, parent)

    def item(self, parent, iid, title, res=None, ref=None, album=None):
        res = res or [("http-get:*:audio/x-flac:*", f"{self.base}/media/{iid}.flac")]
        body = f"<dc:title>{escape(title)}</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class>"
        if album:
            body += f"<upnp:album>{escape(album)}</upnp:album>"
        body += "<upnp:artist>Fake</upnp:artist>"
        for info, url in res:
            body += f"<res protocolInfo={quoteattr(info)}>{escape(url)}</res>"
        attrs = f"id={quoteattr(iid)} parentID={quoteattr(parent)} restricted=\"1\""
        if ref:
            attrs += f" refID={quoteattr(ref)}"
        self.children.setdefault(parent, []).append(("i", f"<item {attrs}>{body}</item>"))

    def entry_xml(self, entry):
        if entry[0] == "i":
            return entry[1]
        cid = entry[1]
        return (
            f"<container id={quoteattr(cid)} parentID={quoteattr(self.parents.get(cid, '0'))} "
            f"childCount=\"{len(self.children.get(cid, []))}\" restricted=\"1\">"
            f"<dc:title>{escape(self.titles[cid])}</dc:title>"
            "<upnp:class>object.container.storageFolder</upnp:class></container>"
        )


def build(base):
    t = Tree(base)
    for cid in ["zero", "many", "nonr", "cycle", "deep", "ci", "dup", "fault"]:
        t.container("0", cid, cid.capitalize())
    t.container("0", "empty", "")
    for n in range(3):
        t.item("zero", f"zero/{n}", f"Zero {n}")
    for n in range(450):
        t.item("many", f"many/{n}", f"Many {n}")
    for n in range(250):
        t.item("nonr", f"nonr/{n}", f"Nonr {n}")
    t.container("cycle", "cycle/a", "A")
    t.item("cycle", "cycle/top", "Top")
    t.children["cycle/a"].append(("c", "cycle"))
    t.item("cycle/a", "cycle/a/in", "In")
    parent = "deep"
    t.item("deep", "deep/0/song", "Level 0")
    for level in range(1, 41):
        cid = f"deep/{level}"
        t.container(parent, cid, f"L{level}")
        t.item(cid, f"{cid}/song", f"Level {level}")
        parent = cid
    t.item("ci", "ci/1", "Converted", res=[
        ("http-get:*:audio/mpeg:DLNA.ORG_OP=01;DLNA.ORG_CI=1", f"{base}/media/ci.mp3"),
        ("http-get:*:audio/x-flac:*", f"{base}/media/ci.flac"),
    ])
    t.container("dup", "dup/albums", "Albums")
    t.container("dup", "dup/folders", "Folders")
    t.item("dup/albums", "dup/albums/t/7", "Seven", ref="track-7", album="Al")
    t.item("dup/folders", "dup/folders/t/7", "Seven", ref="track-7", album="Al")
    t.item("dup/albums", "dup/albums/t/8", "Eight", res=[("http-get:*:audio/x-flac:*", f"{base}/media/8.flac")])
    t.item("dup/folders", "dup/folders/t/8", "Eight", res=[("http-get:*:audio/x-flac:*", f"{base}/media/8.flac")])
    t.item("dup/folders", "dup/folders/t/9", "Nine")
    return t


def didl(inner):
    return (
        '<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" '
        'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/">'
        f"{inner}</DIDL-Lite>"
    )


def browse_answer(result, returned, total):
    counters = "" if returned is None else f"<NumberReturned>{returned}</NumberReturned>"
    return (
        '<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
        's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
        f'<u:BrowseResponse xmlns:u="{DIR}"><Result>{escape(result)}</Result>{counters}'
        f"<TotalMatches>{total}</TotalMatches><UpdateID>1</UpdateID></u:BrowseResponse></s:Body></s:Envelope>"
    )


FAULT = (
    '<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><s:Fault>'
    "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
    '<UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>701</errorCode>'
    "<errorDescription>No such object</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>"
)


def argument(body, name):
    m = re.search(rf"<{name}>(.*?)</{name}>", body, re.S)
    if not m:
        return ""
    return m.group(1).replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"').replace("&apos;", "'").replace("&amp;", "&")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--art")
    parser.add_argument("--media")
    args = parser.parse_args()
    log = open(args.log, "a", buffering=1)
    state = {}

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def send(self, status, body, content_type="text/xml; charset=\"utf-8\""):
            data = body if isinstance(body, bytes) else body.encode()
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            log.write(f"get {self.path}\n")
            if self.path == "/desc.xml":
                self.send(200, description())
            elif self.path == "/renderer.xml":
                self.send(200, description(content_directory=False))
            elif self.path == "/art.jpg" and args.art:
                with open(args.art, "rb") as f:
                    self.send(200, f.read(), "image/jpeg")
            elif self.path.startswith("/media/") and args.media:
                with open(args.media, "rb") as f:
                    self.send(200, f.read(), "audio/x-flac")
            else:
                self.send(404, "not found", "text/plain")

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length).decode()
            if self.path != "/cd" or "#Browse" not in self.headers.get("SOAPAction", ""):
                self.send(500, FAULT)
                return
            tree = state["tree"]
            obj = argument(body, "ObjectID")
            flag = argument(body, "BrowseFlag")
            start = int(argument(body, "StartingIndex") or 0)
            count = int(argument(body, "RequestedCount") or 0)
            log.write(f"browse {obj} {flag} {start} {count}\n")
            if obj == "fault" or obj.startswith("fault/"):
                self.send(500, FAULT)
                return
            if flag == "BrowseMetadata":
                entry = ("c", obj) if obj in tree.titles else None
                for entries in tree.children.values():
                    for e in entries:
                        if e[0] == "i" and f"id={quoteattr(obj)}" in e[1]:
                            entry = e
                if entry is None:
                    self.send(500, FAULT)
                else:
                    self.send(200, browse_answer(didl(tree.entry_xml(entry)), 1, 1))
                return
            if obj not in tree.children:
                self.send(500, FAULT)
                return
            entries = tree.children[obj]
            page = entries[start:start + count] if count else entries[start:]
            result = didl("".join(tree.entry_xml(e) for e in page))
            total = len(entries)
            if obj == "zero":
                total = 0
            returned = None if obj == "nonr" else len(page)
            self.send(200, browse_answer(result, returned, total))

        def log_message(self, format, *args):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    port = server.server_address[1]
    state["tree"] = build(f"http://127.0.0.1:{port}")
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(port))
    import os
    os.rename(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
