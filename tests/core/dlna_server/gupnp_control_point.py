#!/usr/bin/python3
"""A GUPnP control point for the media server's tests, run in the peer namespace.

  gupnp_control_point.py IFACE ADDRESS UDN

Finds the MediaServer:1 device UDN from ADDRESS of IFACE (an interface with
several addresses would otherwise search from any of them), introspects ContentDirectory and
ConnectionManager, walks the whole tree with Browse (RequestedCount 7, the
Results parsed by GUPnP-AV), fetches one res of each album and the album's
cover, and prints a JSON summary: per library, the album, artist and track
counts, the fetched bytes. Exit status 1 with the reason on any fault; every
wait has a deadline.
"""
import json
import sys
import urllib.request

import gi

gi.require_version("GUPnP", "1.6")
gi.require_version("GUPnPAV", "1.0")
gi.require_version("GSSDP", "1.6")
from gi.repository import Gio, GLib, GObject, GSSDP, GUPnP, GUPnPAV  # noqa: E402

PAGE = 7
CD = "urn:schemas-upnp-org:service:ContentDirectory"
CM = "urn:schemas-upnp-org:service:ConnectionManager"


def value(gtype, v):
    g = GObject.Value(gtype)
    if gtype == GObject.TYPE_STRING:
        g.set_string(v)
    else:
        g.set_uint(v)
    return g


def browse(cd, object_id, start):
    names = ["ObjectID", "BrowseFlag", "Filter", "StartingIndex", "RequestedCount", "SortCriteria"]
    values = [value(GObject.TYPE_STRING, object_id), value(GObject.TYPE_STRING, "BrowseDirectChildren"),
              value(GObject.TYPE_STRING, "*"), value(GObject.TYPE_UINT, start), value(GObject.TYPE_UINT, PAGE),
              value(GObject.TYPE_STRING, "")]
    action = GUPnP.ServiceProxyAction.new_from_list("Browse", names, values)
    done = cd.call_action(action, None)
    ok, out = done.get_result_list(["Result", "NumberReturned", "TotalMatches"],
                                   [GObject.TYPE_STRING, GObject.TYPE_UINT, GObject.TYPE_UINT])
    if not ok:
        raise RuntimeError(f"Browse {object_id} gave no result")
    return out


def children(cd, object_id):
    """Every child of a container, page by page: (containers, items)."""
    containers, items = [], []
    start, total = 0, None
    for _ in range(10000):
        didl, returned, matches = browse(cd, object_id, start)
        if total is None:
            total = matches
        if matches != total:
            raise RuntimeError(f"{object_id}: TotalMatches changed from {total} to {matches}")
        parser = GUPnPAV.DIDLLiteParser()
        got = []
        parser.connect("container-available", lambda p, c: (got.append(1), containers.append(c)))
        parser.connect("item-available", lambda p, i: (got.append(1), items.append(i)))
        if returned:
            parser.parse_didl(didl)
        if len(got) != returned:
            raise RuntimeError(f"{object_id}: NumberReturned {returned} for {len(got)} objects")
        if returned > PAGE:
            raise RuntimeError(f"{object_id}: {returned} objects for RequestedCount {PAGE}")
        start += returned
        if returned == 0 or start >= total:
            break
    if start != total:
        raise RuntimeError(f"{object_id}: walked {start} of {total}")
    return containers, items


def fetch(url):
    with urllib.request.urlopen(url, timeout=30) as r:
        return r.status, len(r.read()), r.headers.get("Content-Type", "")


def walk(cd):
    summary = {}
    top, _ = children(cd, "0")
    # One library: the root holds its sections; several: one container each.
    if top and all(c.get_id().rsplit("/", 1)[-1] in ("artists", "albums", "folders") for c in top):
        libraries = [(top[0].get_id().rsplit("/", 1)[0], None, top)]
    else:
        libraries = [(lib.get_id(), lib.get_title(), children(cd, lib.get_id())[0]) for lib in top]
    for lib_id, title, sections in libraries:
        by_title = {s.get_id().rsplit("/", 1)[-1]: s for s in sections}
        entry = {"title": title, "sections": sorted(by_title)}
        albums, _ = children(cd, by_title["albums"].get_id())
        artists, _ = children(cd, by_title["artists"].get_id())
        tracks, media_bytes, covers = set(), 0, 0
        for album in albums:
            sub, items = children(cd, album.get_id())
            if sub:
                raise RuntimeError(f"album {album.get_id()} holds containers")
            if album.get_child_count() != len(items):
                raise RuntimeError(f"album {album.get_id()}: childCount {album.get_child_count()} for {len(items)}")
            for item in items:
                tracks.add(item.get_id())
            resources = items[0].get_resources()
            if not resources:
                raise RuntimeError(f"no res in {items[0].get_id()}")
            status, size, _ = fetch(resources[0].get_uri())
            announced = resources[0].get_size64()
            if status != 200 or size == 0 or (announced >= 0 and size != announced):
                raise RuntimeError(f"res of {items[0].get_id()}: {status}, {size} bytes for {announced}")
            media_bytes += size
            art = items[0].get_album_art() or album.get_album_art()
            if art:
                status, size, kind = fetch(art)
                if status != 200 or size == 0 or not kind.startswith("image/"):
                    raise RuntimeError(f"cover {art}: {status} {kind}")
                covers += 1
        # Every artist's albums are albums of the library.
        album_ids = {a.get_id().rsplit("/", 1)[-1] for a in albums}
        for artist in artists:
            sub, _ = children(cd, artist.get_id())
            for a in sub:
                if a.get_id().rsplit("/", 1)[-1] not in album_ids:
                    raise RuntimeError(f"artist album {a.get_id()} is not an album of the library")
        folders, _ = children(cd, by_title["folders"].get_id())
        folder_items = 0
        pending = [f.get_id() for f in folders]
        for _ in range(100000):
            if not pending:
                break
            sub, items = children(cd, pending.pop())
            folder_items += len(items)
            pending.extend(s.get_id() for s in sub)
        entry.update(albums=len(albums), artists=len(artists), tracks=len(tracks), folder_items=folder_items,
                     media_bytes=media_bytes, covers=covers)
        summary[lib_id] = entry
    return summary


def main():
    iface, address, udn = sys.argv[1], sys.argv[2], sys.argv[3]
    ctx = GUPnP.Context.new_full(iface, Gio.InetAddress.new_from_string(address), 0, GSSDP.UDAVersion.VERSION_1_0)
    cp = GUPnP.ControlPoint.new(ctx, "urn:schemas-upnp-org:device:MediaServer:1")
    loop = GLib.MainLoop()
    result = {}

    def fail(text):
        result["error"] = text
        loop.quit()

    def introspected(service, res, name, pending):
        try:
            info = service.introspect_finish(res)
            if name == "cd":
                for action in ("Browse", "GetSearchCapabilities", "GetSortCapabilities", "GetSystemUpdateID"):
                    if info.get_action(action) is None:
                        return fail(f"ContentDirectory has no {action}")
            else:
                if info.get_action("GetProtocolInfo") is None:
                    return fail("ConnectionManager has no GetProtocolInfo")
            pending.discard(name)
            if not pending:
                result["summary"] = walk(result["cd"])
                loop.quit()
        except Exception as e:  # noqa: BLE001
            fail(f"{type(e).__name__}: {e}")

    def available(_cp, proxy):
        if proxy.get_udn() != udn or "cd" in result:
            return
        result["name"] = proxy.get_friendly_name()
        cd = proxy.get_service(CD)
        cm = proxy.get_service(CM)
        if cd is None or cm is None:
            return fail("a service is missing")
        result["cd"] = cd
        pending = {"cd", "cm"}
        cd.introspect_async(None, introspected, "cd", pending)
        cm.introspect_async(None, introspected, "cm", pending)

    cp.connect("device-proxy-available", available)
    cp.set_active(True)
    GLib.timeout_add_seconds(120, lambda: fail("deadline") or False)
    loop.run()
    if "error" in result:
        print(result["error"], file=sys.stderr)
        sys.exit(1)
    print(json.dumps({"name": result["name"], "libraries": result["summary"]}))


if __name__ == "__main__":
    main()
