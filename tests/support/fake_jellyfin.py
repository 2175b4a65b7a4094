#!/usr/bin/python3
"""A stand-in for a Jellyfin server on 127.0.0.1 (Debian ships none).

It serves the REST routes a Jellyfin client of a music library uses, with the
field names of the Jellyfin API's models (BaseItemDto, MediaSourceInfo,
MediaStream, UserItemDataDto, UserDto, AuthenticationResult,
PublicSystemInfo, BaseItemDtoQueryResult):

    GET  /System/Info/Public             no credentials
    GET  /System/Info
    GET  /Users                          the users (an API key's view)
    POST /Users/AuthenticateByName       {"Username", "Pw"}: a new access token
    GET  /Users/{user}/Views             the configured views
    GET  /Users/{user}/Items             ParentId (a configured folder),
                                         StartIndex, Limit; the folder's items
                                         in order
    GET  /Audio/{item}/stream[.{fmt}]    the folder's stream file; the token
                                         may come as "api_key" in the query
    GET  /Audio/{item}/Lyrics            the item's configured LyricDto; 404
                                         for an item without lyrics
    POST /Playlists/{id}                 a configured playlist: 204; a kept
                                         one takes the body's "Name" and "Ids"
    GET  /Users/{user}/Items             IncludeItemTypes=Playlist: the kept
                                         playlists
    GET  /Playlists/{id}/Items           the kept playlist's items in order
    DELETE /Items/{id}                   a kept playlist: gone, 204
    POST|DELETE /Users/{user}/FavoriteItems/{item}   kept; the items'
                                         UserData.IsFavorite follows
    POST /Users/{user}/PlayedItems/{item}  "datePlayed" kept in order
    POST /Sessions/Playing               {"ItemId", "CanSeek"}: 204
    GET  /_state                         the kept state, no credentials:
                                         {"favorites": {item: bool},
                                          "played": [[item, datePlayed]],
                                          "playlists": {id: {...}}}
    GET  /Items/{id}/Images/Primary      the configured image of the item

Every route but the first wants a known token, in the Authorization header
(`MediaBrowser Client="…", Device="…", DeviceId="…", Version="…",
Token="…"`) or, for streams, the "api_key" query pair: 401 otherwise. A login
without a complete MediaBrowser header gets 400, a wrong password 401.
Unknown users, folders, items and playlists give 404.

    fake_jellyfin.py --config FILE --port-file FILE --log FILE [--dump-item]

--config     a JSON object read at every request (write it whole and rename
             it into place):
  "users"       [{"Name", "Id", "Password"}]
  "api_keys"    ["key", ...]: tokens valid without a login
  "views"       [{"Name", "Id", "CollectionType"}] (members as given)
  "folders"     {"<ParentId>": {
                   "count"        items in the folder,
                   "unreadable"   [index, ...]: items whose "Id" is blank,
                   "total"        false: no "TotalRecordCount" (default true),
                   "stream"       a file served as every item's audio,
                   "rate"         bytes per second of a stream,
                   "stall_after"  bytes of a stream sent before a stall of
                   "stall"        seconds (then the rest),
                   "gate"         a file: the stall lasts until it exists
                                  (at most 300 s),
                   "no_length"    true: a stream without Content-Length}}
  "lyrics"      {"<item id>": a LyricDto {"Metadata", "Lyrics"}}
  "playlists"   ["id", ...]
  "server_playlists"  {"<id>": {"Name", "Overview", "MediaType", "Ids"}}:
                the kept playlists at start (read at the first request)
  "images"      {"<item id>": a file served as its primary image (image/jpeg)}
  "version"     the server's "Version" ("10.10.7")
  "delay"       {"<path>": seconds}: the answer to that path comes that late
--port-file  the port, written once the server listens.
--log        one JSON line per request: {"method", "path", "query": [[name,
             value], ...], "authorization": header or null, "body": the JSON
             body or null; a login body is logged as {"Username"} alone}.
--dump-item  print the first item of a folder of one, and exit (the model
             check types it against the API's TypeScript models).

Later tests add the keys they need; keep every key optional.
"""
import argparse
import hashlib
import http.server
import json
import os
import re
import socketserver
import sys
import threading
import time
import urllib.parse

ARGS = None
LOCK = threading.Lock()
ISSUED = set()
STATE = {"favorites": {}, "played": [], "playlists": None}
SERVER_ID = "5f4d3c2b1a0948e7b6c5d4e3f2a1b0c9"
HEADER_KEYS = ("Client", "Device", "DeviceId", "Version")


def config():
    try:
        with open(ARGS.config, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def hex_id(text):
    return hashlib.md5(text.encode()).hexdigest()


def item(folder, index, cfg):
    """The BaseItemDto of item `index` of `folder`."""
    album = index // 10
    track = index % 10 + 1
    item_id = hex_id(f"{folder}/{index}")
    album_id = hex_id(f"{folder}/album/{album}")
    path = f"/musique/Album {album}/{track:02d} Chanson {index}.flac"
    artists = ["Zoé Martin", "Paul Dubois"] if index % 5 == 0 else ["Zoé Martin"]
    value = {
        "Name": f"Chanson n°{index} — été",
        "ServerId": SERVER_ID,
        "Id": item_id,
        "SortName": f"{index:07d}",
        "Type": "Audio",
        "MediaType": "Audio",
        "IsFolder": False,
        "Container": "flac",
        "Path": path,
        "RunTimeTicks": 1_800_000_000 + index * 10_000,
        "ProductionYear": 1990 + album % 30,
        "IndexNumber": track,
        "ParentIndexNumber": 1 + (album % 5 == 4),
        "Genres": ["Jazz"],
        "Artists": artists,
        "ArtistItems": [{"Name": a, "Id": hex_id(a)} for a in artists],
        "Album": f"Album {album}",
        "AlbumId": album_id,
        "AlbumArtist": "Zoé Martin",
        "AlbumArtists": [{"Name": "Zoé Martin", "Id": hex_id("Zoé Martin")}],
        "UserData": {"IsFavorite": index % 7 == 0, "PlayCount": 0, "Played": False, "Key": item_id,
                     "ItemId": item_id},
        "MediaSources": [{
            "Protocol": "File", "Id": item_id, "Path": path, "Type": "Default", "Container": "flac",
            "Size": 1_000_000 + index, "Name": f"Chanson {index}", "Bitrate": 900_000,
            "MediaStreams": [{"Type": "Audio", "Codec": "flac", "BitDepth": 16, "SampleRate": 44100,
                              "Channels": 2, "Index": 0, "IsDefault": True}],
        }],
    }
    if album % 2 == 0:
        value["AlbumPrimaryImageTag"] = hex_id(f"tag/{album_id}")
    else:
        value["ImageTags"] = {"Primary": hex_id(f"tag/{item_id}")}
    with LOCK:
        kept = STATE["favorites"].get(item_id)
    if kept is not None:
        value["UserData"]["IsFavorite"] = kept
    if index in cfg.get("unreadable", []):
        value["Id"] = "   "
    return value


def item_folder(cfg, item_id):
    """The folder id and settings holding `item_id`, or None."""
    for folder, settings in cfg.get("folders", {}).items():
        for index in range(settings.get("count", 0)):
            if hex_id(f"{folder}/{index}") == item_id:
                return folder, settings
    return None


def wait_gate(settings):
    gate = settings.get("gate")
    if not gate:
        time.sleep(float(settings.get("stall", 3600)))
        return
    end = time.monotonic() + 300
    while not os.path.exists(gate) and time.monotonic() < end:
        time.sleep(0.02)


def media_browser(header):
    """The pairs of a MediaBrowser header, or None."""
    if not header or not header.startswith("MediaBrowser "):
        return None
    return dict(re.findall(r'(\w+)="([^"]*)"', header[len("MediaBrowser "):]))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # The head and the body go in two writes: without this the body waits for
    # the client's delayed acknowledgement of the head, 40 ms a request.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def answer(self, status, value=None, body=None, content_type="application/json"):
        if value is not None:
            body = json.dumps(value, ensure_ascii=False).encode()
        body = body or b""
        self.send_response(status)
        if body or status != 204:
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def record(self, path, query, body):
        line = {"method": self.command, "path": path, "query": query,
                "authorization": self.headers.get("Authorization"), "body": body}
        with LOCK, open(ARGS.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(line, ensure_ascii=False) + "\n")

    def token_ok(self, cfg, query):
        pairs = media_browser(self.headers.get("Authorization"))
        tokens = [pairs.get("Token")] if pairs else []
        tokens += [v for k, v in query if k == "api_key"]
        with LOCK:
            issued = set(ISSUED)
        return any(t and (t in issued or t in cfg.get("api_keys", [])) for t in tokens)

    def do_GET(self):
        self.route()

    def do_POST(self):
        self.route()

    def do_DELETE(self):
        self.route()

    def route(self):
        cfg = config()
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        query = urllib.parse.parse_qsl(url.query, keep_blank_values=True)
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        try:
            body = json.loads(raw) if raw else None
        except ValueError:
            body = "<not JSON>"
        logged = body
        if path == "/Users/AuthenticateByName" and isinstance(body, dict):
            logged = {"Username": body.get("Username")}
        self.record(path, query, logged)
        delay = cfg.get("delay", {}).get(path)
        if delay:
            time.sleep(float(delay))
        segments = [urllib.parse.unquote(s) for s in path.split("/")[1:]]
        get = self.command == "GET"

        with LOCK:
            if STATE["playlists"] is None:
                STATE["playlists"] = json.loads(json.dumps(cfg.get("server_playlists", {})))
        if get and segments == ["_state"]:
            with LOCK:
                return self.answer(200, STATE)
        if get and segments == ["System", "Info", "Public"]:
            return self.answer(200, self.public_info(cfg))
        if self.command == "POST" and segments == ["Users", "AuthenticateByName"]:
            return self.login(cfg, body)
        if not self.token_ok(cfg, query):
            return self.answer(401, body=b"Unauthorized", content_type="text/plain")
        if get and segments == ["System", "Info"]:
            info = self.public_info(cfg)
            info.update({"OperatingSystemDisplayName": "Linux", "HasPendingRestart": False})
            return self.answer(200, info)
        if get and segments == ["Users"]:
            return self.answer(200, [self.user_dto(u) for u in cfg.get("users", [])])
        if get and len(segments) == 3 and segments[0] == "Users" and segments[2] in ("Views", "Items"):
            if not any(u.get("Id") == segments[1] for u in cfg.get("users", [])):
                return self.answer(404, body=b"", content_type="text/plain")
            if segments[2] == "Items" and dict(query).get("IncludeItemTypes") == "Playlist":
                with LOCK:
                    kept = [dict({"Id": k, "Type": "Playlist"}, **{f: v[f] for f in ("Name", "Overview", "MediaType")
                                                                  if f in v})
                            for k, v in STATE["playlists"].items()]
                return self.answer(200, {"Items": kept, "TotalRecordCount": len(kept), "StartIndex": 0})
            if segments[2] == "Views":
                views = cfg.get("views", [])
                return self.answer(200, {"Items": views, "TotalRecordCount": len(views), "StartIndex": 0})
            return self.items(cfg, dict(query))
        if get and len(segments) == 3 and segments[0] == "Audio" and re.fullmatch(r"stream(\.\w+)?", segments[2]):
            found = item_folder(cfg, segments[1])
            if found is None:
                return self.answer(404, body=b"", content_type="text/plain")
            with open(found[1]["stream"], "rb") as f:
                data = f.read()
            return self.stream(data, found[1])
        if get and len(segments) == 3 and segments[0] == "Audio" and segments[2] == "Lyrics":
            lyrics = cfg.get("lyrics", {}).get(segments[1])
            if item_folder(cfg, segments[1]) is None or lyrics is None:
                return self.answer(404, body=b"", content_type="text/plain")
            return self.answer(200, lyrics)
        if get and len(segments) == 4 and segments[0] == "Items" and segments[2:] == ["Images", "Primary"]:
            image = cfg.get("images", {}).get(segments[1])
            if image is None:
                return self.answer(404, body=b"", content_type="text/plain")
            with open(image, "rb") as f:
                data = f.read()
            return self.answer(200, body=data, content_type="image/jpeg")
        if len(segments) == 4 and segments[0] == "Users" and segments[2] in ("FavoriteItems", "PlayedItems"):
            if self.command not in ("POST", "DELETE") or (segments[2] == "PlayedItems" and self.command != "POST"):
                return self.answer(405, body=b"", content_type="text/plain")
            if item_folder(cfg, segments[3]) is None:
                return self.answer(404, body=b"", content_type="text/plain")
            with LOCK:
                if segments[2] == "FavoriteItems":
                    STATE["favorites"][segments[3]] = self.command == "POST"
                else:
                    STATE["played"].append([segments[3], dict(query).get("datePlayed")])
            return self.answer(200, {"IsFavorite": self.command == "POST", "Key": segments[3]})
        if self.command == "POST" and segments == ["Sessions", "Playing"]:
            return self.answer(204)
        if get and len(segments) == 3 and segments[0] == "Playlists" and segments[2] == "Items":
            with LOCK:
                kept = STATE["playlists"].get(segments[1])
                ids = list(kept.get("Ids", [])) if kept is not None else None
            if ids is None:
                return self.answer(404, body=b"", content_type="text/plain")
            found = [(i, item_folder(cfg, i)) for i in ids]
            page = [item(f[0], next(n for n in range(f[1].get("count", 0)) if hex_id(f"{f[0]}/{n}") == i), f[1])
                    for i, f in found if f is not None]
            return self.answer(200, {"Items": page, "TotalRecordCount": len(page), "StartIndex": 0})
        if self.command == "DELETE" and len(segments) == 2 and segments[0] == "Items":
            with LOCK:
                gone = STATE["playlists"].pop(segments[1], None)
            return self.answer(204 if gone is not None else 404, body=b"", content_type="text/plain")
        if self.command == "POST" and len(segments) == 2 and segments[0] == "Playlists":
            with LOCK:
                kept = STATE["playlists"].get(segments[1])
                if kept is not None and isinstance(body, dict):
                    if "Name" in body:
                        kept["Name"] = body["Name"]
                    if "Ids" in body:
                        kept["Ids"] = body["Ids"]
            if kept is not None:
                return self.answer(204)
            if segments[1] not in cfg.get("playlists", []):
                return self.answer(404, body=b"", content_type="text/plain")
            return self.answer(204)
        return self.answer(404, body=b"", content_type="text/plain")

    def stream(self, data, settings):
        self.send_response(200)
        self.send_header("Content-Type", "audio/flac")
        if settings.get("no_length"):
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        stall_after = settings.get("stall_after")
        rate = settings.get("rate")
        step = max(1, int(rate) // 10) if rate else len(data) or 1
        sent = 0
        try:
            while sent < len(data):
                end = min(len(data), sent + step)
                if stall_after is not None and sent <= stall_after < end:
                    end = max(sent, stall_after)
                self.wfile.write(data[sent:end])
                self.wfile.flush()
                if stall_after is not None and end == stall_after:
                    wait_gate(settings)
                    stall_after = None
                elif rate:
                    time.sleep(0.1)
                sent = end
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def public_info(self, cfg):
        return {"LocalAddress": f"http://127.0.0.1:{self.server.server_address[1]}",
                "ServerName": "Salon", "Version": cfg.get("version", "10.10.7"),
                "ProductName": "Jellyfin Server", "OperatingSystem": "Linux", "Id": SERVER_ID,
                "StartupWizardCompleted": True}

    def user_dto(self, user):
        return {"Name": user.get("Name"), "ServerId": SERVER_ID, "Id": user.get("Id"), "HasPassword": True,
                "HasConfiguredPassword": True, "EnableAutoLogin": False}

    def login(self, cfg, body):
        pairs = media_browser(self.headers.get("Authorization"))
        if not pairs or any(k not in pairs for k in HEADER_KEYS) or not isinstance(body, dict):
            return self.answer(400, body=b"Bad request", content_type="text/plain")
        for user in cfg.get("users", []):
            if user.get("Name", "").lower() == str(body.get("Username", "")).lower() and \
                    user.get("Password") == body.get("Pw"):
                token = hex_id(f"{user.get('Id')}/{len(ISSUED)}/{os.getpid()}")
                with LOCK:
                    ISSUED.add(token)
                return self.answer(200, {"User": self.user_dto(user), "AccessToken": token, "ServerId": SERVER_ID,
                                         "SessionInfo": {"Id": hex_id(token), "UserId": user.get("Id"),
                                                         "Client": pairs["Client"], "DeviceId": pairs["DeviceId"]}})
        return self.answer(401, body=b"Error processing request.", content_type="text/plain")

    def items(self, cfg, query):
        folder = query.get("ParentId", "")
        settings = cfg.get("folders", {}).get(folder)
        if settings is None:
            return self.answer(404, body=b"", content_type="text/plain")
        count = settings.get("count", 0)
        start = int(query.get("StartIndex") or 0)
        limit = int(query.get("Limit") or count)
        page = [item(folder, i, settings) for i in range(start, min(count, start + limit))]
        value = {"Items": page, "StartIndex": start}
        if settings.get("total", True):
            value["TotalRecordCount"] = count
        return self.answer(200, value)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--config")
    parser.add_argument("--port-file")
    parser.add_argument("--log")
    parser.add_argument("--dump-item", action="store_true")
    ARGS = parser.parse_args()
    if ARGS.dump_item:
        json.dump(item("f", 0, {}), sys.stdout, ensure_ascii=False, indent=1)
        return
    server = Server(("127.0.0.1", 0), Handler)
    with open(ARGS.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(ARGS.port_file + ".tmp", ARGS.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
