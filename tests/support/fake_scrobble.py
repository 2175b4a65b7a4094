#!/usr/bin/env python3
"""A stand-in for the Last.fm web service 2.0 (/2.0/) and the ListenBrainz
API 1 (/1/...), on 127.0.0.1 only, checking what the services check.

Last.fm: a form body (standard parser, "+" is a space); api_key known (else
error 10), api_sig recomputed with the key's secret (else 13); track.scrobble
needs POST and an sk issued for that key (else 9), 1 to 50 items indexed from
0, each with artist, track and timestamp (else 6); track.updateNowPlaying
the same for one unindexed track without timestamp. The web authorisation:
auth.getToken issues a token for the key; a GET of /api/auth/?api_key=K&token=T
stands for the user's approval; auth.getSession answers 4 for a token never
issued (or used) for that key, 14 before the approval, then a new session of
lastfm_auth_user ("ana" by default), once.
ListenBrainz: "Authorization: Token T" with a known token (else 401); a JSON
body whose listen_type is "single" (one listen), "import" (1 to 1000) or
"playing_now", each listen with artist_name and track_name, and listened_at
unless playing_now (else 400).

POST /_config merges a JSON object into the configuration:
  lastfm_keys {key: secret}, lastfm_sessions {sk: {"user", "key"}},
  lb_tokens {token: user} (user null: valid, but no user_name),
  lastfm_answers {method: answer}: that method answered so (after the key
    and signature checks), null lifts it,
  hold [methods]: calls of these Last.fm methods wait (60 s at most) until
    the list no longer names them,
  reject_artists [names]: a request holding one is refused (ListenBrainz 400,
    Last.fm the error code reject_code, 6 by default),
  lastfm_error {"code", "message"} answered to every call, lastfm_status (200)
    its HTTP status, lastfm_html: an HTML page with status 200,
  lb_status: every submission answered with it, lb_validate: the text of
    every validate-token answer,
  stall: seconds before any answer, delay [min, max]: a random pause per request,
  down: the connection closed without an answer.
GET /_state: {"accepted": {service: {user: [listen]}}, "counts": {service:
  {"ts|artist|title": n}}, "requests": [{service, items, outcome, kind, keys,
  arrived and time (monotonic clock: when it came, when it was answered)}],
  "bodies": {service: [raw body]}, "calls": [{service, method (Last.fm) or
  path (ListenBrainz), token (the Token header read by validate-token)}],
  "now_playing": {service: [{user, artist, title, album, duration, timestamp}]}}.

Usage: fake_scrobble.py PORT_FILE [--cert CERT --key KEY]
"""
import argparse
import hashlib
import json
import os
import random
import re
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
CONFIG = {"lastfm_keys": {}, "lastfm_sessions": {}, "lb_tokens": {}, "reject_artists": [], "reject_code": 6,
          "lastfm_answers": {}, "lastfm_auth_user": "ana"}
STATE = {"accepted": {"lastfm": {}, "listenbrainz": {}}, "counts": {"lastfm": {}, "listenbrainz": {}},
         "requests": [], "bodies": {"lastfm": [], "listenbrainz": []}, "calls": [],
         "now_playing": {"lastfm": [], "listenbrainz": []}}
# Request tokens issued by auth.getToken: {token: {"key", "approved"}}.
TOKENS = {}


def key_of(item):
    return "%s|%s|%s" % (item["listened_at"], item["artist"], item["title"])


def record(service, user, listens, outcome, arrived):
    with LOCK:
        STATE["requests"].append({"service": service, "items": len(listens), "outcome": outcome,
                                  "kind": listens[0].get("kind") if listens else None, "time": time.monotonic(), "arrived": arrived,
                                  "keys": [key_of(item) for item in listens]})
        if outcome != "accepted":
            return
        STATE["accepted"][service].setdefault(user, []).extend(listens)
        counts = STATE["counts"][service]
        for item in listens:
            key = key_of(item)
            counts[key] = counts.get(key, 0) + 1


def call(entry):
    with LOCK:
        STATE["calls"].append(entry)


def lastfm_sig(pairs, secret):
    kept = sorted((p for p in pairs if p[0] not in ("format", "callback", "api_sig")), key=lambda p: p[0].encode())
    text = "".join(name + value for name, value in kept) + secret
    return hashlib.md5(text.encode("utf-8")).hexdigest()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type="application/json"):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def json(self, status, value):
        self.answer(status, json.dumps(value))

    def pause(self):
        with LOCK:
            stall, delay, down = CONFIG.get("stall"), CONFIG.get("delay"), CONFIG.get("down")
        if stall:
            time.sleep(stall)
        if delay:
            time.sleep(random.uniform(delay[0], delay[1]))
        if down:
            self.close_connection = True
            self.connection.close()
            return False
        return True

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def do_GET(self):
        self.arrived = time.monotonic()
        path = urllib.parse.urlsplit(self.path).path
        if path == "/_state":
            with LOCK:
                return self.json(200, STATE)
        if not self.pause():
            return
        if path == "/1/validate-token":
            return self.validate()
        if path == "/2.0/":
            return self.lastfm("GET", urllib.parse.urlsplit(self.path).query)
        if path == "/api/auth/":
            return self.approve(dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query)))
        self.json(404, {"error": "Not Found"})

    def do_POST(self):
        self.arrived = time.monotonic()
        path = urllib.parse.urlsplit(self.path).path
        body = self.read_body()
        if path == "/_config":
            with LOCK:
                CONFIG.update(json.loads(body))
            return self.json(200, {})
        if not self.pause():
            return
        if path == "/2.0/":
            with LOCK:
                STATE["bodies"]["lastfm"].append(body.decode("utf-8", "replace"))
            return self.lastfm("POST", body.decode("ascii", "replace"))
        if path == "/1/submit-listens":
            call({"service": "listenbrainz", "path": "submit-listens"})
            with LOCK:
                STATE["bodies"]["listenbrainz"].append(body.decode("utf-8", "replace"))
            return self.submit(body)
        self.json(404, {"error": "Not Found"})

    # Last.fm

    def lastfm_error(self, code, message, status=200):
        self.json(status, {"error": code, "message": message})

    def approve(self, query):
        with LOCK:
            issued = TOKENS.get(query.get("token", ""))
            if issued and issued["key"] == query.get("api_key"):
                issued["approved"] = True
        if not issued:
            return self.answer(400, "<html><body>Invalid token</body></html>", "text/html")
        self.answer(200, "<html><body>Application authorised</body></html>", "text/html")

    def lastfm(self, method, query):
        with LOCK:
            config = json.loads(json.dumps(CONFIG))
        call({"service": "lastfm", "method": dict(urllib.parse.parse_qsl(query)).get("method")})
        if config.get("lastfm_html"):
            return self.answer(200, "<html><body>Service temporarily unavailable</body></html>", "text/html")
        if config.get("lastfm_error"):
            e = config["lastfm_error"]
            return self.lastfm_error(e["code"], e.get("message", ""), config.get("lastfm_status", 200))
        pairs = urllib.parse.parse_qsl(query, keep_blank_values=True)
        params = dict(pairs)
        key = params.get("api_key", "")
        if key not in config["lastfm_keys"]:
            return self.lastfm_error(10, "Invalid API key - You must be granted a valid key by last.fm")
        if params.get("api_sig") != lastfm_sig(pairs, config["lastfm_keys"][key]):
            return self.lastfm_error(13, "Invalid method signature supplied")
        name = params.get("method")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            with LOCK:
                if name not in CONFIG.get("hold", []):
                    break
            time.sleep(0.02)
        if config["lastfm_answers"].get(name) is not None:
            return self.json(200, config["lastfm_answers"][name])
        if name == "auth.getToken":
            token = os.urandom(16).hex()
            with LOCK:
                TOKENS[token] = {"key": key, "approved": False}
            return self.json(200, {"token": token})
        if name == "auth.getSession":
            return self.session(key, params.get("token", ""), config)
        if name not in ("track.scrobble", "track.updateNowPlaying"):
            return self.lastfm_error(3, "Invalid Method - No method with that name in this package")
        if method != "POST":
            return self.lastfm_error(6, "This method requires a POST")
        session = config["lastfm_sessions"].get(params.get("sk", ""))
        if not session or session["key"] != key:
            return self.lastfm_error(9, "Invalid session key - Please re-authenticate")
        if name == "track.updateNowPlaying":
            return self.update_now_playing(session["user"], params)
        listens = []
        for name in params:
            m = re.fullmatch(r"([a-zA-Z]+)\[(\d+)\]", name)
            if m and m.group(1) not in ("artist", "track", "album", "duration", "timestamp"):
                return self.lastfm_error(6, "Invalid parameters")
        i = 0
        while "artist[%d]" % i in params:
            artist, track, ts = params.get("artist[%d]" % i), params.get("track[%d]" % i), params.get("timestamp[%d]" % i)
            if not artist or not track or ts is None or not re.fullmatch(r"-?\d+", ts):
                return self.lastfm_error(6, "Invalid parameters - missing track, artist or timestamp")
            listens.append({"listened_at": int(ts), "artist": artist, "title": track,
                            "album": params.get("album[%d]" % i), "duration": params.get("duration[%d]" % i)})
            i += 1
        stray = [n for n in params if re.fullmatch(r"[a-z]+\[(\d+)\]", n) and int(re.search(r"\d+", n).group()) >= i]
        if not listens or len(listens) > 50 or stray:
            return self.lastfm_error(6, "Invalid parameters - 1 to 50 scrobbles indexed from 0")
        if any(l["artist"] in config["reject_artists"] for l in listens):
            record("lastfm", session["user"], listens, "rejected", self.arrived)
            return self.lastfm_error(config.get("reject_code", 6), "Invalid parameters - refused scrobble")
        record("lastfm", session["user"], listens, "accepted", self.arrived)
        self.json(200, {"scrobbles": {"@attr": {"accepted": len(listens), "ignored": 0}}})

    def session(self, key, token, config):
        with LOCK:
            issued = TOKENS.get(token)
            if not issued or issued["key"] != key:
                return self.lastfm_error(4, "Invalid authentication token supplied")
            if not issued["approved"]:
                return self.lastfm_error(14, "Unauthorized Token - This token has not been authorized")
            del TOKENS[token]
            sk = os.urandom(16).hex()
            user = config["lastfm_auth_user"]
            CONFIG["lastfm_sessions"][sk] = {"user": user, "key": key}
        self.json(200, {"session": {"name": user, "key": sk, "subscriber": 0}})

    def update_now_playing(self, user, params):
        if not params.get("artist") or not params.get("track") or any("[" in n for n in params) \
                or "timestamp" in params:
            return self.lastfm_error(6, "Invalid parameters - one track, artist and track required")
        with LOCK:
            STATE["now_playing"]["lastfm"].append({"user": user, "artist": params["artist"], "title": params["track"],
                                                   "album": params.get("album"), "duration": params.get("duration"),
                                                   "timestamp": params.get("timestamp")})
        self.json(200, {"nowplaying": {"artist": {"#text": params["artist"]}, "track": {"#text": params["track"]}}})

    # ListenBrainz

    def token_user(self, config):
        auth = self.headers.get("Authorization", "")
        if not auth.startswith("Token "):
            return None
        return config["lb_tokens"].get(auth[len("Token "):])

    def validate(self):
        with LOCK:
            config = json.loads(json.dumps(CONFIG))
        auth = self.headers.get("Authorization")
        token = auth[len("Token "):] if auth is not None and auth.startswith("Token ") else \
            "" if auth is not None and auth.strip() == "Token" else None
        call({"service": "listenbrainz", "path": "validate-token", "token": token})
        if config.get("lb_validate") is not None:
            return self.answer(200, config["lb_validate"], "application/json")
        if token not in config["lb_tokens"]:
            return self.json(200, {"code": 200, "message": "Token invalid.", "valid": False})
        user = config["lb_tokens"][token]
        if user is None:
            return self.json(200, {"code": 200, "message": "Token valid.", "valid": True})
        self.json(200, {"code": 200, "message": "Token valid.", "valid": True, "user_name": user})

    def submit(self, body):
        with LOCK:
            config = json.loads(json.dumps(CONFIG))
        if config.get("lb_status"):
            return self.answer(config["lb_status"], "service trouble", "text/plain")
        user = self.token_user(config)
        if user is None:
            return self.json(401, {"code": 401, "error": "You need to provide an Authorization header."})
        try:
            doc = json.loads(body)
            kind, items = doc["listen_type"], doc["payload"]
            assert kind in ("single", "import", "playing_now") and isinstance(items, list)
            assert (kind == "single" and len(items) == 1) or (kind == "import" and 1 <= len(items) <= 1000) \
                or (kind == "playing_now" and len(items) == 1)
            listens = []
            for item in items:
                meta = item["track_metadata"]
                assert isinstance(meta["artist_name"], str) and meta["artist_name"]
                assert isinstance(meta["track_name"], str) and meta["track_name"]
                if kind != "playing_now":
                    assert isinstance(item["listened_at"], int)
                listens.append({"listened_at": item.get("listened_at"), "artist": meta["artist_name"],
                                "title": meta["track_name"], "album": meta.get("release_name"),
                                "duration": meta.get("additional_info", {}).get("duration_ms"), "kind": kind})
        except (ValueError, KeyError, TypeError, AssertionError):
            return self.json(400, {"code": 400, "error": "Invalid JSON document submitted."})
        if kind == "playing_now":
            with LOCK:
                STATE["now_playing"]["listenbrainz"].append(dict(listens[0], user=user))
            return self.json(200, {"status": "ok"})
        if any(l["artist"] in config["reject_artists"] for l in listens):
            record("listenbrainz", user, listens, "rejected", self.arrived)
            return self.json(400, {"code": 400, "error": "refused listen"})
        record("listenbrainz", user, listens, "accepted", self.arrived)
        self.json(200, {"status": "ok"})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port_file")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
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
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
