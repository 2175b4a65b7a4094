#!/usr/bin/python3
"""Parses a DIDL-Lite document with GUPnP-AV's DIDLLiteParser and prints one
line per object: kind, id, parent id, title, then for items the MIME type of
each resource's protocol info and its URL. Backslash, tab and line breaks in
a field are written \\, \\t, \\n and \\r. Exit status 1 when parsing fails."""
import sys

import gi

gi.require_version("GUPnPAV", "1.0")
from gi.repository import GUPnPAV  # noqa: E402

lines = []


def field(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def on_container(_parser, obj):
    lines.append("\t".join(field(f) for f in ["container", obj.get_id(), obj.get_parent_id(),
                                               obj.get_title() or "", str(obj.get_child_count())]))


def on_item(_parser, obj):
    fields = ["item", obj.get_id(), obj.get_parent_id(), obj.get_title() or ""]
    for res in obj.get_resources():
        info = res.get_protocol_info()
        fields += [info.get_mime_type() if info else "", res.get_uri() or ""]
    art = obj.get_album_art()
    if art:
        fields += ["art", art]
    lines.append("\t".join(field(f) for f in fields))


parser = GUPnPAV.DIDLLiteParser()
parser.connect("container-available", on_container)
parser.connect("item-available", on_item)
with open(sys.argv[1], encoding="utf-8") as f:
    text = f.read()
try:
    parser.parse_didl(text)
except Exception as e:  # GLib.Error
    print(f"parse failed: {e}", file=sys.stderr)
    sys.exit(1)
print("\n".join(lines))
