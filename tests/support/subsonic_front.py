#!/usr/bin/python3
"""A small front before a Subsonic server (supysonic 0.7.2 in the tests).

supysonic 0.7.2 speaks API 1.10.2 and takes only "u" and "p". The front checks
token logins as the Subsonic API documents them ("t" = md5(password + "s"))
and forwards the request with "p" in place of "t" and "s"; it also takes an
API key ("apiKey"), and can play an OpenSubsonic server. Everything else is
the upstream server's answer, passed through unchanged.

    subsonic_front.py --upstream URL --user U --password P --api-key K
                      --port-file FILE --log FILE --scripts FILE

--port-file  the front's port is written there once it listens (127.0.0.1).
--log        one JSON line per /rest request: {"method": ..., "query": [[name,
             value], ...]} with the query as received (the client's "u", "t",
             "s" or "apiKey"; a "p" only if a client sent one).
--scripts    a JSON file read at every request (write it whole and rename it
             into place); a change restarts the "times" counts. Its object:

  "_front": {"open_subsonic": true}   the answers carry "openSubsonic": true,
            "type": "subsonic-front" and "serverVersion": "1.0", and
            "getOpenSubsonicExtensions" is answered by the front;
            {"token_refused": true}   a token login gets error 41.
  "_catalogue": the front is the server of a generated library, its
            answers rendered once per script text and kept in memory
            (search3 pages by songOffset, getCoverArt, getPlaylists,
            getPlaylist, getMusicFolders, ping; star, unstar, setRating and
            scrobble answer ok); other methods still go upstream:
     "songs"        N synthetic songs "so0".."so{N-1}", 10 an album, every
                    fifth album reported in two pieces ("al{k}" and "al{k}b",
                    same title, year and cover); every 9th song starred,
                    every 13th rated
     "songs_file"   in place of "songs": a JSON array of song objects
     "cover_files"  a list (album k gets item k % length) or an object from
                    cover id to file; image/jpeg unless the name ends ".png"
     "playlists"    N playlists "pl1".."plN" of 40 songs each and an id the
                    library does not hold, owned by --user
  "<method>": a scripted answer to /rest/<method> (".view" ignored), in place
            of the upstream's, after the login check:
     "status"    HTTP status (200)
     "headers"   {"Name": "value"} (Content-Type defaults to application/json)
     "body"      the body as text, or
     "file"      the body read from a file, or
     "pages_by" + "pages"   the body read from pages[query value of pages_by]
                 (a missing value: "page_default", else an empty search3 page)
     "transform" "empty_songs": the upstream's answer with its
                 searchResult3.song emptied
     "delay"     seconds before the head is sent
     "stall"     seconds to wait after half the body, before the rest
     "stall_after"  bytes sent before that wait, in place of half the body
     "gate"      a file: the wait after "stall_after" bytes lasts until it
                 exists (at most 300 s) instead of "stall" seconds
     "cut"       bytes of the body sent before the connection is closed
                 (the announced length stays the whole body's)
     "no_length" true: no Content-Length, the body ends with the connection
     "length"    the Content-Length announced in place of the body's own
     "rate"      bytes per second of the body
     "times"     answer so only this many times, then pass through again

A stream ("stream") is scripted like any answer: "file" with "rate", "stall"
and "no_length" give throttled, stalled and length-less streams, and a
single "Range" of a "file" is answered 206 with that slice; the lyrics
calls ("getLyrics", "getLyricsBySongId") take a "body".

Later tests add the keys they need here; keep every key optional.
"""
import argparse
import hashlib
import http.server
import json
import os
import socketserver
import sys
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

ARGS = None
LOG_LOCK = threading.Lock()
SCRIPTS = {"text": None, "value": {}, "used": {}}
SCRIPTS_LOCK = threading.Lock()


def scripts():
    with SCRIPTS_LOCK:
        try:
            with open(ARGS.scripts, encoding="utf-8") as f:
                text = f.read()
        except OSError:
            text = ""
        if text != SCRIPTS["text"]:
            SCRIPTS["text"] = text
            SCRIPTS["used"] = {}
            try:
                SCRIPTS["value"] = json.loads(text)
            except ValueError:
                SCRIPTS["value"] = {}
        return SCRIPTS["value"]


def take_script(method):
    value = scripts()
    script = value.get(method)
    if script is None:
        return None
    with SCRIPTS_LOCK:
        if "times" in script:
            used = SCRIPTS["used"].get(method, 0)
            if used >= script["times"]:
                return None
            SCRIPTS["used"][method] = used + 1
    return script


def wait_gate(script):
    """The stall of a scripted body: "stall" seconds, or until "gate" exists."""
    gate = script.get("gate")
    if not gate:
        time.sleep(script["stall"])
        return
    end = time.monotonic() + 300
    while not os.path.exists(gate) and time.monotonic() < end:
        time.sleep(0.02)


def byte_range(header, size):
    """(first, last) of a single "bytes=a-b" or "bytes=a-" range within size, or None."""
    if not header or not header.startswith("bytes=") or "," in header:
        return None
    first, _, last = header[len("bytes="):].partition("-")
    if not first.isdigit() or (last and not last.isdigit()):
        return None
    first, last = int(first), int(last) if last else size - 1
    if first >= size:
        return None
    return first, min(last, size - 1)


def envelope(inner):
    return json.dumps({"subsonic-response": inner}).encode()


def error_body(code, message):
    return envelope({"status": "failed", "version": "1.10.2", "error": {"code": code, "message": message}})


CATALOGUE = {"text": None, "value": None}
CATALOGUE_LOCK = threading.Lock()
OK = {"status": "ok", "version": "1.16.1"}


def synthetic_songs(count):
    """The songs of "_catalogue": {"songs": N}, with each song's album index."""
    genres = ["Rock", "Jazz", "Électro", "Chanson"]
    songs = []
    for i in range(count):
        k, track = i // 10, i % 10 + 1
        album = f"al{k}" + ("b" if k % 5 == 3 and track > 5 else "")
        artist = f"Artiste {k % 37}"
        song = {"id": f"so{i}", "parent": album, "albumId": album, "isDir": False, "type": "music",
                "title": f"Chanson {i}", "album": f"Album {k}", "artist": artist, "displayAlbumArtist": artist,
                "track": track, "discNumber": 1, "year": 1970 + k % 50, "genre": genres[k % 4],
                "duration": 120 + i % 97, "size": 3000000 + i, "suffix": "flac", "contentType": "audio/flac",
                "bitRate": 900, "path": f"{artist}/Album {k}/{track:02d} Chanson {i}.flac", "coverArt": f"al{k}"}
        if i % 9 == 0:
            song["starred"] = "2025-01-01T00:00:00.000Z"
        if i % 13 == 0:
            song["userRating"] = 1 + i % 5
        songs.append(song)
    return songs


def render_catalogue(config):
    """Every answer of a "_catalogue" script, rendered once."""
    if "songs_file" in config:
        with open(config["songs_file"], encoding="utf-8") as f:
            songs = json.load(f)
    else:
        songs = synthetic_songs(int(config.get("songs", 0)))
    covers = {}
    files = config.get("cover_files", [])
    if isinstance(files, dict):
        covers = dict(files)
    elif files:
        for song in songs:
            key = song.get("coverArt")
            if key is not None and key not in covers:
                covers[key] = files[len(covers) % len(files)]
    blobs = {}
    for name in set(covers.values()):
        with open(name, "rb") as f:
            blobs[name] = (f.read(), "image/png" if name.endswith(".png") else "image/jpeg")
    pages = {}
    for offset in range(0, len(songs) + 1, 500):
        pages[(offset, 500)] = envelope(dict(OK, searchResult3={"song": songs[offset:offset + 500]}))
    lists, details = [], {}
    for j in range(1, int(config.get("playlists", 0)) + 1):
        entries = [songs[(j * 97 + m * 53) % len(songs)] for m in range(40)] if songs else []
        entries.append({"id": "ailleurs", "title": "Ailleurs", "isDir": False})
        item = {"id": f"pl{j}", "name": f"Liste {j}", "owner": ARGS.user, "public": False,
                "songCount": len(entries), "duration": 0}
        lists.append(item)
        details[item["id"]] = envelope(dict(OK, playlist=dict(item, entry=entries)))
    return {"songs": songs, "pages": pages, "covers": {k: blobs[v] for k, v in covers.items()},
            "playlists": envelope(dict(OK, playlists={"playlist": lists})), "details": details,
            "folders": envelope(dict(OK, musicFolders={"musicFolder": [{"id": 1, "name": "Musique"}]})),
            "ok": envelope(OK)}


def catalogue():
    """The rendered "_catalogue" of the current scripts, or None."""
    config = scripts().get("_catalogue")
    if config is None:
        return None
    text = json.dumps(config, sort_keys=True)
    with CATALOGUE_LOCK:
        if CATALOGUE["text"] != text:
            CATALOGUE["value"] = render_catalogue(config)
            CATALOGUE["text"] = text
        return CATALOGUE["value"]


def from_catalogue(value, method, query):
    """(status, content type, body) of `method` from the catalogue, or None."""
    if method == "search3":
        offset, count = int(query.get("songOffset", "0")), int(query.get("songCount", "20"))
        page = value["pages"].get((offset, count))
        if page is None:
            page = envelope(dict(OK, searchResult3={"song": value["songs"][offset:offset + count]}))
        return 200, "application/json", page
    if method == "getCoverArt":
        cover = value["covers"].get(query.get("id", ""))
        if cover is None:
            return 404, "text/plain", b"no cover"
        return 200, cover[1], cover[0]
    if method == "getPlaylists":
        return 200, "application/json", value["playlists"]
    if method == "getPlaylist":
        detail = value["details"].get(query.get("id", ""))
        return 200, "application/json", detail if detail is not None else error_body(70, "Playlist not found")
    if method == "getMusicFolders":
        return 200, "application/json", value["folders"]
    if method in ("ping", "star", "unstar", "setRating", "scrobble"):
        return 200, "application/json", value["ok"]
    return None


class Front(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # The head and a small body leave in two writes: without this the body
    # waits for the client's delayed acknowledgement.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def do_GET(self):
        parsed = urllib.parse.urlsplit(self.path)
        pairs = urllib.parse.parse_qsl(parsed.query, keep_blank_values=True)
        if not parsed.path.startswith("/rest/"):
            return self.answer(404, {"Content-Type": "text/plain"}, b"not found")
        method = parsed.path[len("/rest/"):]
        if method.endswith(".view"):
            method = method[:-5]
        with LOG_LOCK, open(ARGS.log, "a", encoding="utf-8") as f:
            f.write(json.dumps({"method": method, "query": pairs}) + "\n")
        front = scripts().get("_front", {})
        query = dict(pairs)
        forwarded = [(k, v) for k, v in pairs if k not in ("u", "t", "s", "p", "apiKey")]
        if "apiKey" in query:
            if query["apiKey"] != ARGS.api_key:
                return self.answer(200, {}, self.decorate(error_body(44, "Invalid API key")))
            forwarded = [("u", ARGS.user), ("p", ARGS.password)] + forwarded
        elif "t" in query and "s" in query:
            if front.get("token_refused"):
                return self.answer(200, {}, self.decorate(error_body(41, "Token authentication not supported")))
            expected = hashlib.md5((ARGS.password + query["s"]).encode()).hexdigest()
            password = ARGS.password if query["t"] == expected and query.get("u") == ARGS.user else "\x01wrong"
            forwarded = [("u", query.get("u", "")), ("p", password)] + forwarded
        elif "p" in query:
            forwarded = [("u", query.get("u", "")), ("p", query["p"])] + forwarded
        script = take_script(method)
        if method == "getOpenSubsonicExtensions" and front.get("open_subsonic") and script is None:
            body = envelope({"status": "ok", "version": "1.16.1", "openSubsonic": True,
                             "openSubsonicExtensions": [{"name": "apiKeyAuthentication", "versions": [1]},
                                                        {"name": "songLyrics", "versions": [1]}]})
            return self.answer(200, {}, body)
        if script is not None and "transform" not in script:
            return self.scripted(script, query)
        served = catalogue()
        answer = from_catalogue(served, method, query) if served is not None and script is None else None
        if answer is not None:
            return self.answer(answer[0], {"Content-Type": answer[1]}, self.decorate(answer[2]))
        status, headers, body = self.upstream(parsed.path, forwarded)
        if script is not None and script.get("transform") == "empty_songs":
            try:
                value = json.loads(body)
                value["subsonic-response"]["searchResult3"] = {"song": []}
                body = json.dumps(value).encode()
            except (ValueError, KeyError, TypeError):
                pass
        return self.answer(status, {"Content-Type": headers.get("Content-Type", "application/json")},
                           self.decorate(body))

    def decorate(self, body):
        if not scripts().get("_front", {}).get("open_subsonic"):
            return body
        try:
            value = json.loads(body)
            inner = value["subsonic-response"]
            inner["openSubsonic"] = True
            inner["type"] = "subsonic-front"
            inner["serverVersion"] = "1.0"
            return json.dumps(value).encode()
        except (ValueError, KeyError, TypeError):
            return body

    def upstream(self, path, pairs):
        url = ARGS.upstream + path + "?" + urllib.parse.urlencode(pairs)
        try:
            with urllib.request.urlopen(url, timeout=60) as r:
                return r.status, dict(r.headers), r.read()
        except urllib.error.HTTPError as e:
            return e.code, dict(e.headers), e.read()

    def scripted(self, script, query):
        if "file" in script:
            with open(script["file"], "rb") as f:
                body = f.read()
        elif "pages_by" in script:
            key = query.get(script["pages_by"], "")
            page = script.get("pages", {}).get(key, script.get("page_default"))
            if page is None:
                body = envelope({"status": "ok", "version": "1.10.2", "searchResult3": {"song": []}})
            else:
                with open(page, "rb") as f:
                    body = f.read()
        else:
            body = script.get("body", "").encode()
        headers = {"Content-Type": "application/json"}
        headers.update(script.get("headers", {}))
        if script.get("delay"):
            time.sleep(script["delay"])
        wanted = byte_range(self.headers.get("Range"), len(body)) if "file" in script else None
        if wanted is not None:
            first, last = wanted
            headers["Content-Range"] = f"bytes {first}-{last}/{len(body)}"
            return self.answer(206, headers, body[first:last + 1])
        return self.answer(script.get("status", 200), headers, body, script)

    def answer(self, status, headers, body, script=None):
        script = script or {}
        self.send_response(status)
        headers = dict(headers)
        headers.setdefault("Content-Type", "application/json")
        for name, value in headers.items():
            self.send_header(name, value)
        if script.get("no_length"):
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(script.get("length", len(body))))
        self.end_headers()
        try:
            self.write_body(body, script)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def write_body(self, body, script):
        if "cut" in script or "length" in script:
            body = body[:script["cut"]] if "cut" in script else body
            self.wfile.write(body)
            self.wfile.flush()
            self.close_connection = True
            return
        if script.get("stall") or script.get("gate"):
            half = min(len(body), int(script.get("stall_after", len(body) // 2)))
            self.wfile.write(body[:half])
            self.wfile.flush()
            wait_gate(script)
            body = body[half:]
        rate = script.get("rate")
        if rate:
            step = max(1, int(rate) // 10)
            for i in range(0, len(body), step):
                self.wfile.write(body[i:i + step])
                self.wfile.flush()
                time.sleep(0.1)
        else:
            self.wfile.write(body)
        self.wfile.flush()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--upstream", default="http://127.0.0.1:9")
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--api-key", default="")
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--scripts", required=True)
    ARGS = parser.parse_args()
    server = Server(("127.0.0.1", 0), Front)
    tmp = ARGS.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, ARGS.port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
