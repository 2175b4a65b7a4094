#!/usr/bin/env python3
"""A network AV receiver on 127.0.0.1 for the amplifier remote's tests.

Speaks either the Denon/Marantz text protocol (ASCII messages ended by a
carriage return) or Onkyo eISCP (ISCP messages in frames with a 16-byte
header), keeps a small state model, answers queries and echoes every change
as a real receiver does. Every message received is logged with the time it
was read (time.monotonic_ns(), the clock of std::chrono::steady_clock).

A third kind, yamaha, is an HTTP server answering the extended-control
GET requests under /YamahaExtendedControl/v1 (features, names, the two zone
statuses, play and list information, the setters changing its state) and
the album art; its log holds each request's path after that prefix (the art
under its own path).

Usage:
  amp_sim.py --kind denon|onkyo|yamaha --port-file FILE [--port N] [--host ADDRESS]
The file receives "PORT CONTROL" once both listen. The control port takes one
JSON object per line and answers one JSON line; the simulator ends when its
control link closes:
  {"op": "log"}                  {"log": [{"t": ns, "msg": text}, ...]}
  {"op": "clear"}                empties the log
  {"op": "knobs", ...}           split (every byte its own write), drip_ms
                                 (a pause before each byte), lf (a line feed
                                 before each Denon line), header (eISCP header
                                 size, 16 or 20), silent (no answers)
  {"op": "inject", "hex": "..."} raw bytes to every connected client
  {"op": "send", "lines": [...]} messages framed for the protocol, to every client
  {"op": "art", "path": FILE}    Onkyo: the file as jacket art in three packets
  {"op": "close"}                closes every client connection
  {"op": "refuse"}               stops listening (connections are refused)
  {"op": "listen"}               listens again on the same port
  {"op": "clients"}              {"clients": n, "accepted": total}
Yamaha only:
  {"op": "knobs", ...}           response_code (of every answer), stall_ms
                                 (a pause before each answer)
  {"op": "state", KEY: VALUE}    replaces parts of the model: features, names,
                                 main, zone2, play, list (items [[text, attr]])
  {"op": "art", "path": FILE, "url": U}  serves FILE at /art/... and sets
                                 albumart_url to U (relative or absolute)
"""
import argparse
import copy
import http.server
import json
import os
import socket
import struct
import threading
import time
import urllib.parse

NRI = (
    '<?xml version="1.0" encoding="utf-8"?><response status="ok"><device id="TX-SIM">'
    '<model>TX-SIM</model>'
    '<selectorlist count="4">'
    '<selector id="10" value="1" name="BD/DVD"/>'
    '<selector id="2b" value="1" name="NET"/>'
    '<selector id="23" value="0" name="CD"/>'
    '<selector id="80" value="1" name="SOURCE"/>'
    '</selectorlist>'
    '<zonelist count="2">'
    '<zone id="1" value="1" name="Main" volmax="82" volstep="0"/>'
    '<zone id="2" value="1" name="Zone2" volmax="82" volstep="0"/>'
    '</zonelist>'
    '<controllist><control id="Bass" value="1" zone="1" min="-10" max="10" step="2"/></controllist>'
    '</device></response>'
)


def common_control(sim, req):
    """The log and knob ops every kind shares; None for another op."""
    op = req.get("op")
    with sim.lock:
        if op == "log":
            return {"log": list(sim.log)}
        if op == "clear":
            sim.log = []
            return {}
        if op == "knobs":
            for k in sim.knobs:
                if k in req:
                    sim.knobs[k] = req[k]
            return {}
    return None


def denon_volume(v):
    whole = int(v)
    return "%02d5" % whole if v - whole >= 0.5 else "%02d" % whole


class Sim:
    def __init__(self, kind, port, host):
        self.kind = kind
        self.host = host
        self.lock = threading.Lock()
        self.log = []
        self.knobs = {"split": False, "drip_ms": 0, "lf": False, "header": 16, "silent": False}
        self.clients = []
        self.accepted = 0
        self.port = port
        self.listener = None
        self.listen()
        if kind == "denon":
            self.s = {
                "PW": "ON", "ZM": "ON", "MV": 50.0, "MAX": 98, "MU": "OFF", "SI": "CD", "MS": "STEREO",
                "BAS": 50, "TRE": 50, "Z2": "OFF", "Z2SI": "CD", "Z2MV": 40.0, "Z2MU": "OFF",
                "sources": [["CD", "CD Player"], ["NET", "Network"], ["TUNER", "Radio"]],
                "deleted": ["TUNER"],
                "title": "Music Server",
                "items": [["Artists", 2], ["Albums", 2], ["Song One", 1], ["Song Two", 1]],
                "cursor": 0,
            }
        else:
            self.s = {
                "PWR": "01", "MVL": 0x28, "AMT": "00", "SLI": "2B", "LMD": "00", "BASS": "+2", "TREBLE": "-4",
                "ZPW": "00", "ZVL": 0x20, "ZMT": "00", "SLZ": "23", "NST": "P--", "NTI": "Song", "NAT": "Artist",
                "NAL": "Album", "NTM": "01:23/04:56", "lines": ["Internet Radio", "Music Server", "USB"],
                "cursor": 0,
            }

    # --- listening -------------------------------------------------------
    def listen(self):
        with self.lock:
            if self.listener is not None:
                return
            srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            srv.bind((self.host, self.port))
            srv.listen(8)
            self.port = srv.getsockname()[1]
            self.listener = srv
        threading.Thread(target=self.accept_loop, args=(srv,), daemon=True).start()

    def refuse(self):
        with self.lock:
            srv, self.listener = self.listener, None
        if srv is not None:
            try:
                srv.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            srv.close()

    def accept_loop(self, srv):
        while True:
            try:
                conn, _ = srv.accept()
            except OSError:
                return
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            with self.lock:
                self.clients.append(conn)
                self.accepted += 1
            threading.Thread(target=self.serve_client, args=(conn,), daemon=True).start()

    def close_clients(self):
        with self.lock:
            clients, self.clients = self.clients, []
        for c in clients:
            try:
                c.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            c.close()

    # --- output ----------------------------------------------------------
    def write(self, conn, data):
        k = self.knobs
        try:
            if k["split"] or k["drip_ms"]:
                for i in range(len(data)):
                    if k["drip_ms"]:
                        time.sleep(k["drip_ms"] / 1000.0)
                    conn.sendall(data[i:i + 1])
            else:
                conn.sendall(data)
        except OSError:
            pass

    def frame(self, message):
        payload = b"!1" + message.encode("utf-8") + b"\x1a\r\n"
        h = self.knobs["header"]
        return b"ISCP" + struct.pack(">II", h, len(payload)) + b"\x01\x00\x00\x00" + b"\x00" * (h - 16) + payload

    def encode(self, messages):
        if self.kind == "denon":
            prefix = b"\n" if self.knobs["lf"] else b""
            return b"".join(prefix + m.encode("utf-8") + b"\r" for m in messages)
        return b"".join(self.frame(m) for m in messages)

    def broadcast(self, data):
        with self.lock:
            clients = list(self.clients)
        for c in clients:
            self.write(c, data)

    # --- input -----------------------------------------------------------
    def serve_client(self, conn):
        buf = b""
        while True:
            try:
                chunk = conn.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                break
            t = time.monotonic_ns()
            buf += chunk
            messages, buf = self.split(buf)
            answers = []
            for m in messages:
                with self.lock:
                    self.log.append({"t": t, "msg": m})
                answers += self.answer(m)
            if answers and not self.knobs["silent"]:
                self.write(conn, self.encode(answers))
        with self.lock:
            if conn in self.clients:
                self.clients.remove(conn)
        conn.close()

    def split(self, buf):
        out = []
        if self.kind == "denon":
            while b"\r" in buf:
                line, buf = buf.split(b"\r", 1)
                out.append(line.decode("utf-8", "replace"))
            return out, buf
        while True:
            i = buf.find(b"ISCP")
            if i < 0 or len(buf) - i < 16:
                return out, buf
            h, d = struct.unpack(">II", buf[i + 4:i + 12])
            start = i + max(h, 16)
            if start + d > len(buf):
                return out, buf
            payload = buf[start:start + d].decode("utf-8", "replace").rstrip("\r\n\x1a\x00")
            buf = buf[start + d:]
            out.append(payload[2:] if payload.startswith("!") else payload)

    def answer(self, m):
        with self.lock:
            return self.denon(m) if self.kind == "denon" else self.onkyo(m)

    def denon_screen(self):
        s = self.s
        lines = ["NSE0" + s["title"]]
        for i, (text, kind) in enumerate(s["items"][:6]):
            flags = kind | (8 if i == s["cursor"] else 0)
            lines.append("NSE%d%s%s" % (i + 1, chr(flags), text))
        return lines

    def denon(self, m):
        s = self.s
        if m == "PW?":
            return ["PW" + s["PW"]]
        if m in ("PWON", "PWSTANDBY"):
            s["PW"] = m[2:]
            return [m]
        if m == "ZM?":
            return ["ZM" + s["ZM"]]
        if m in ("ZMON", "ZMOFF"):
            s["ZM"] = m[2:]
            return [m]
        if m == "MV?":
            return ["MV" + denon_volume(s["MV"]), "MVMAX %d" % s["MAX"]]
        if m in ("MVUP", "MVDOWN"):
            s["MV"] = max(0.0, min(float(s["MAX"]), s["MV"] + (0.5 if m == "MVUP" else -0.5)))
            return ["MV" + denon_volume(s["MV"])]
        if m.startswith("MV") and m[2:].isdigit() and len(m) in (4, 5):
            s["MV"] = int(m[2:4]) + (0.5 if len(m) == 5 else 0.0)
            return ["MV" + denon_volume(s["MV"])]
        if m == "MU?":
            return ["MU" + s["MU"]]
        if m in ("MUON", "MUOFF"):
            s["MU"] = m[2:]
            return [m]
        if m == "SI?":
            return ["SI" + s["SI"]]
        if m.startswith("SI"):
            s["SI"] = m[2:]
            return [m]
        if m == "MS?":
            return ["MS" + s["MS"]]
        if m.startswith("MS"):
            s["MS"] = m[2:]
            return [m]
        for key in ("BAS", "TRE"):
            if m == "PS%s ?" % key:
                return ["PS%s %02d" % (key, s[key])]
            if m.startswith("PS%s " % key) and m[6:].isdigit():
                s[key] = int(m[6:])
                return ["PS%s %02d" % (key, s[key])]
        if m == "PSTONE CTRL ON":
            return [m]
        if m == "Z2?":
            return ["Z2" + s["Z2"], "Z2" + s["Z2SI"], "Z2" + denon_volume(s["Z2MV"])]
        if m == "Z2MU?":
            return ["Z2MU" + s["Z2MU"]]
        if m in ("Z2MUON", "Z2MUOFF"):
            s["Z2MU"] = m[4:]
            return [m]
        if m in ("Z2ON", "Z2OFF"):
            s["Z2"] = m[2:]
            return [m]
        if m.startswith("Z2") and m[2:].isdigit():
            s["Z2MV"] = float(int(m[2:4]))
            return ["Z2" + denon_volume(s["Z2MV"])]
        if m.startswith("Z2") and len(m) > 2:
            s["Z2SI"] = m[2:]
            return [m]
        if m == "SSFUN ?":
            return ["SSFUN%s %s" % (code, name) for code, name in s["sources"]] + ["SSFUNEND"]
        if m == "SSSOD ?":
            return ["SSSOD%s %s" % (code, "DEL" if code in s["deleted"] else "USE") for code, _ in s["sources"]]
        if m == "NSE":
            return self.denon_screen()
        if m in ("NS90", "NS91"):
            step = -1 if m == "NS90" else 1
            s["cursor"] = max(0, min(len(s["items"]) - 1, s["cursor"] + step))
            return []
        if m == "NS94":
            s["title"] = s["items"][s["cursor"]][0]
            return []
        return []

    def onkyo(self, m):
        s = self.s
        cmd, p = m[:3], m[3:]
        if p == "QSTN":
            if cmd == "NRI":
                return ["NRI" + NRI]
            if cmd in ("MVL", "ZVL"):
                return [cmd + "%02X" % s[cmd]]
            if cmd == "TFR":
                return ["TFRB%sT%s" % (s["BASS"], s["TREBLE"])]
            if cmd == "NLT":
                header = "01" + "1" + "00000" + "%04X" % len(s["lines"]) + "0" * 10
                out = ["NLT" + header + "NET", "NLSC%dP" % s["cursor"]]
                out += ["NLSU%dF%s" % (i, t) for i, t in enumerate(s["lines"])]
                return out
            if cmd in s:
                return [cmd + s[cmd]]
            return [cmd + "N/A"]
        if cmd in ("PWR", "AMT", "ZPW", "ZMT", "SLI", "SLZ", "LMD"):
            s[cmd] = p
            return [cmd + p]
        if cmd in ("MVL", "ZVL"):
            if p in ("UP", "DOWN"):
                s[cmd] = max(0, s[cmd] + (1 if p == "UP" else -1))
            else:
                try:
                    s[cmd] = int(p, 16)
                except ValueError:
                    return [cmd + "N/A"]
            return [cmd + "%02X" % s[cmd]]
        if cmd == "TFR":
            if p.startswith("B"):
                s["BASS"] = p[1:3]
            elif p.startswith("T"):
                s["TREBLE"] = p[1:3]
            return []
        return []

    # --- control ---------------------------------------------------------
    def control(self, req):
        op = req.get("op")
        common = common_control(self, req)
        if common is not None:
            return common
        if op == "inject":
            self.broadcast(bytes.fromhex(req["hex"]))
            return {}
        if op == "send":
            self.broadcast(self.encode(req["lines"]))
            return {}
        if op == "art":
            with open(req["path"], "rb") as f:
                data = f.read().hex().upper()
            third = (len(data) // 3) & ~1
            parts = [data[:third], data[third:2 * third], data[2 * third:]]
            self.broadcast(self.encode(["NJA1%d%s" % (flag, part) for flag, part in zip((0, 1, 2), parts)]))
            return {}
        if op == "close":
            self.close_clients()
            return {}
        if op == "refuse":
            self.refuse()
            return {}
        if op == "listen":
            self.listen()
            return {}
        if op == "clients":
            with self.lock:
                return {"clients": len(self.clients), "accepted": self.accepted}
        return {"error": "unknown op"}


YAMAHA_API = "/YamahaExtendedControl/v1/"


class YamahaSim:
    """The extended-control HTTP receiver."""

    def __init__(self, port, host):
        self.lock = threading.Lock()
        self.log = []
        self.knobs = {"response_code": 0, "stall_ms": 0}
        self.art = None  # (path, bytes)
        self.s = {
            "features": {
                "response_code": 0,
                "system": {"input_list": [
                    {"id": "net_radio", "play_info_type": "netusb"},
                    {"id": "server", "play_info_type": "netusb"},
                    {"id": "hdmi1", "play_info_type": "none"},
                ]},
                "zone": [
                    {"id": "main", "input_list": ["hdmi1", "net_radio", "server"],
                     "sound_program_list": ["straight", "2ch_stereo"],
                     "func_list": ["power", "volume", "mute", "tone_control"],
                     "range_step": [{"id": "volume", "min": 0, "max": 161, "step": 1},
                                    {"id": "tone_control", "min": -12, "max": 12, "step": 1}]},
                    {"id": "zone2", "input_list": ["hdmi1", "server"]},
                ],
            },
            "names": {
                "response_code": 0,
                "input_list": [{"id": "hdmi1", "text": "TV"}, {"id": "net_radio", "text": "Radio"}],
                "sound_program_list": [{"id": "straight", "text": "Straight"}],
            },
            "main": {"power": "on", "volume": 60, "mute": False, "input": "hdmi1", "sound_program": "straight",
                     "tone_control": {"mode": "manual", "bass": 0, "treble": 0}, "max_volume": 161},
            "zone2": {"power": "standby", "volume": 30, "mute": False, "input": "server"},
            "play": {"playback": "play", "track": "Song", "artist": "Artist", "album": "Album",
                     "play_time": 83, "total_time": 296, "albumart_url": ""},
            "list": {"menu_name": "Server", "items": [["Folder %d" % i, 2 if i % 2 else 1] for i in range(20)]},
            "repeat": 0, "shuffle": 0,
        }
        sim = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                sim.request(self)

        self.server = http.server.ThreadingHTTPServer((host, port), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def reply(self, handler, body, ctype):
        handler.send_response(200)
        handler.send_header("Content-Type", ctype)
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        try:
            handler.wfile.write(body)
        except OSError:
            pass

    def request(self, handler):
        path = handler.path
        with self.lock:
            stall = self.knobs["stall_ms"]
            rel = path[len(YAMAHA_API):] if path.startswith(YAMAHA_API) else path
            self.log.append({"t": time.monotonic_ns(), "msg": rel})
            art = self.art
        if stall:
            time.sleep(stall / 1000.0)
        if art is not None and path == art[0]:
            return self.reply(handler, art[1], "image/png")
        if not path.startswith(YAMAHA_API):
            handler.send_response(404)
            handler.send_header("Content-Length", "0")
            handler.end_headers()
            return
        with self.lock:
            answer = self.answer(rel)
            if self.knobs["response_code"]:
                answer["response_code"] = self.knobs["response_code"]
        self.reply(handler, json.dumps(answer).encode(), "application/json")

    def answer(self, rel):
        url = urllib.parse.urlsplit(rel)
        q = {k: v[0] for k, v in urllib.parse.parse_qs(url.query, keep_blank_values=True).items()}
        s = self.s
        p = url.path
        if p == "system/getFeatures":
            return dict({"response_code": 0}, **s["features"])
        if p == "system/getNameText":
            return dict({"response_code": 0}, **s["names"])
        zone, _, op = p.partition("/")
        if zone in ("main", "zone2") and zone in s:
            z = s[zone]
            if op == "getStatus":
                return dict(copy.deepcopy(z), response_code=0)
            if op == "setPower":
                z["power"] = q.get("power", "")
            elif op == "setVolume":
                v = q.get("volume", "")
                if v == "up":
                    z["volume"] = z.get("volume", 0) + 1
                elif v == "down":
                    z["volume"] = z.get("volume", 0) - 1
                else:
                    z["volume"] = int(v)
            elif op == "setMute":
                z["mute"] = q.get("enable") == "true"
            elif op == "setInput":
                z["input"] = q.get("input", "")
            elif op == "setSoundProgram":
                z["sound_program"] = q.get("program", "")
            elif op == "setToneControl":
                for k in ("bass", "treble"):
                    if k in q:
                        z.setdefault("tone_control", {})[k] = int(q[k])
            elif op == "controlCursor":
                pass
            else:
                return {"response_code": 3}
            return {"response_code": 0}
        if zone == "netusb":
            if op == "getPlayInfo":
                return dict(copy.deepcopy(s["play"]), response_code=0)
            if op == "getListInfo":
                lst = s["list"]
                index = int(q.get("index", "0"))
                size = min(int(q.get("size", "8")), 8)
                items = lst["items"][index:index + size]
                out = {"response_code": 0, "menu_name": lst["menu_name"], "max_line": len(lst["items"]),
                       "index": index, "list_info": []}
                for text, attr in items:
                    entry = {"text": text}
                    if attr is not None:
                        entry["attribute"] = attr
                    out["list_info"].append(entry)
                return out
            if op == "setPlayback":
                v = q.get("playback", "")
                if v in ("play", "pause", "stop"):
                    s["play"]["playback"] = v
                return {"response_code": 0}
            if op in ("toggleRepeat", "toggleShuffle"):
                key = "repeat" if op == "toggleRepeat" else "shuffle"
                s[key] ^= 1
                return {"response_code": 0}
            if op == "setListControl":
                return {"response_code": 0}
        return {"response_code": 3}

    def control(self, req):
        op = req.get("op")
        common = common_control(self, req)
        if common is not None:
            return common
        with self.lock:
            if op == "state":
                for k, v in req.items():
                    if k != "op":
                        self.s[k] = v
                return {}
            if op == "art":
                with open(req["path"], "rb") as f:
                    data = f.read()
                url = req["url"]
                self.art = (urllib.parse.urlsplit(url).path, data)
                self.s["play"]["albumart_url"] = url
                return {}
            if op == "clients":
                return {"clients": 0, "accepted": 0}
        return {"error": "unknown op"}


def control_loop(sim, srv):
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=control_client, args=(sim, conn), daemon=True).start()


def control_client(sim, conn):
    f = conn.makefile("rwb")
    for line in f:
        try:
            answer = sim.control(json.loads(line))
        except Exception as e:  # a broken request answers, never ends the simulator
            answer = {"error": str(e)}
        f.write(json.dumps(answer).encode() + b"\n")
        f.flush()
    # The test that drove it is gone: never outlive it.
    os._exit(0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kind", choices=["denon", "onkyo", "yamaha"], required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--host", default="127.0.0.1")
    args = ap.parse_args()
    sim = YamahaSim(args.port, args.host) if args.kind == "yamaha" else Sim(args.kind, args.port, args.host)
    ctl = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    ctl.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ctl.bind((args.host, 0))
    ctl.listen(4)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d %d" % (sim.port, ctl.getsockname()[1]))
    os.rename(tmp, args.port_file)
    control_loop(sim, ctl)


if __name__ == "__main__":
    main()
