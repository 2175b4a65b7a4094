#!/usr/bin/python3
"""The GUPnP side of remote_walk_bench: one walk of a media server's container.

  gupnp_walk.py LOCATION OBJECT_ID

Finds by SSDP the MediaServer:1 device described at LOCATION, on every IPv4
interface, then walks OBJECT_ID depth first with Browse BrowseDirectChildren
in pages of 200 (each container once, 32 levels at most), every page parsed
by GUPnP-AV, and every item read as the DLNA client reads one: title, artist,
album, genre, date, track, cover, the first audio resource and its
duration, size, bitrate, rate, channels and depth; an item shown
in several places counts once (its refID, else its resource URL, else its
id). Prints JSON: songs, containers, requests, walk_ms (from the device found
to the last page read), cpu_ms (the process's processor time over it), peak_kib (the resident set's peak over the walk,
above the set before it). Exit status 1 with the reason on any fault; every
wait has a deadline.
"""
import json
import os
import sys
import time

import gi

gi.require_version("GUPnP", "1.6")
gi.require_version("GUPnPAV", "1.0")
gi.require_version("GSSDP", "1.6")
from gi.repository import Gio, GLib, GObject, GSSDP, GUPnP, GUPnPAV  # noqa: E402

# The argument values of the media server tests' control point (no bytecode left beside it).
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "core", "dlna_server"))
from gupnp_control_point import value  # noqa: E402

PAGE = 200
MAX_DEPTH = 32
CD = "urn:schemas-upnp-org:service:ContentDirectory"
FIND_SECONDS = 30
WALK_SECONDS = 600


def status_kib(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


class Walk:
    def __init__(self, cd):
        self.cd = cd
        self.requests = 0
        self.containers = 0
        self.seen = set()
        self.songs = []

    def browse(self, object_id, start):
        names = ["ObjectID", "BrowseFlag", "Filter", "StartingIndex", "RequestedCount", "SortCriteria"]
        values = [value(GObject.TYPE_STRING, object_id), value(GObject.TYPE_STRING, "BrowseDirectChildren"),
                  value(GObject.TYPE_STRING, "*"), value(GObject.TYPE_UINT, start),
                  value(GObject.TYPE_UINT, PAGE), value(GObject.TYPE_STRING, "")]
        action = GUPnP.ServiceProxyAction.new_from_list("Browse", names, values)
        done = self.cd.call_action(action, None)
        self.requests += 1
        ok, out = done.get_result_list(["Result", "NumberReturned", "TotalMatches"],
                                       [GObject.TYPE_STRING, GObject.TYPE_UINT, GObject.TYPE_UINT])
        if not ok:
            raise RuntimeError(f"Browse {object_id} gave no result")
        return out

    def item(self, item, path):
        audio = None
        for res in item.get_resources():
            info = res.get_protocol_info()
            mime = info.get_mime_type() if info else ""
            if res.get_uri() and (mime is None or mime.startswith("audio/") or mime == "*"):
                audio = res
                break
        if audio is None:
            return
        key = item.get_ref_id() or audio.get_uri() or item.get_id()
        if key in self.seen:
            return
        self.seen.add(key)
        self.songs.append((item.get_id(), item.get_title(), item.get_artist() or item.get_creator(),
                           item.get_album(), item.get_genre(), item.get_date(), item.get_track_number(),
                           item.get_album_art(), audio.get_uri(), audio.get_duration(), audio.get_size64(),
                           audio.get_bitrate(), audio.get_sample_freq(), audio.get_audio_channels(),
                           audio.get_bits_per_sample(), path))

    def run(self, root):
        pending = [(root, "", 0)]
        visited = set()
        while pending:
            object_id, path, depth = pending.pop()
            if depth > MAX_DEPTH or object_id in visited:
                continue
            visited.add(object_id)
            self.containers += 1
            start = 0
            while True:
                didl, returned, total = self.browse(object_id, start)
                found = []
                parser = GUPnPAV.DIDLLiteParser()
                parser.connect("container-available", lambda p, c: found.append((True, c)))
                parser.connect("item-available", lambda p, i: found.append((False, i)))
                if returned:
                    parser.parse_didl(didl)
                children = []
                for is_container, obj in found:
                    if is_container:
                        children.append((obj.get_id(), path + "/" + (obj.get_title() or ""), depth + 1))
                    else:
                        self.item(obj, path)
                pending.extend(reversed(children))
                start += returned
                if returned == 0 or start >= total:
                    break


def main():
    location, root = sys.argv[1], sys.argv[2]
    loop = GLib.MainLoop()
    result = {}
    manager = GUPnP.ContextManager.create_full(GSSDP.UDAVersion.VERSION_1_0, Gio.SocketFamily.IPV4, 0)
    points = []

    def fail(text):
        result.setdefault("error", text)
        loop.quit()

    def available(_cp, proxy):
        if proxy.get_location() != location or "walk" in result:
            return
        cd = proxy.get_service(CD)
        if cd is None:
            return fail("no ContentDirectory")
        walk = Walk(cd)
        result["walk"] = walk
        try:
            with open("/proc/self/clear_refs", "w") as f:
                f.write("5")
        except OSError:
            pass
        before = status_kib("VmRSS")
        start, cpu = time.monotonic(), time.process_time()
        try:
            walk.run(root)
        except Exception as e:  # noqa: BLE001
            return fail(f"{type(e).__name__}: {e}")
        result["walk_ms"] = (time.monotonic() - start) * 1000
        result["cpu_ms"] = (time.process_time() - cpu) * 1000
        result["peak_kib"] = status_kib("VmHWM") - before
        loop.quit()

    def context_available(_manager, context):
        cp = GUPnP.ControlPoint.new(context, "urn:schemas-upnp-org:device:MediaServer:1")
        cp.connect("device-proxy-available", available)
        manager.manage_control_point(cp)
        cp.set_active(True)
        points.append(cp)

    manager.connect("context-available", context_available)
    def not_found():
        if "walk" not in result:
            fail(f"{location} not found by SSDP within {FIND_SECONDS} s")
        return False

    GLib.timeout_add_seconds(FIND_SECONDS, not_found)
    GLib.timeout_add_seconds(WALK_SECONDS, lambda: fail("deadline") or False)
    loop.run()
    if "error" in result:
        print(result["error"], file=sys.stderr)
        sys.exit(1)
    walk = result["walk"]
    print(json.dumps({"songs": len(walk.songs), "containers": walk.containers, "requests": walk.requests,
                      "walk_ms": result["walk_ms"], "cpu_ms": result["cpu_ms"], "peak_kib": result["peak_kib"]}))


if __name__ == "__main__":
    main()
