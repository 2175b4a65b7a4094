#!/usr/bin/env python3
"""A scriptable UPnP media renderer on 127.0.0.1, for the control point's tests.

It serves a device description (a MediaRenderer with AVTransport, and unless
left out RenderingControl and ConnectionManager), answers their SOAP actions,
records every action it receives and plays a script.

Usage:
  fake_renderer.py [--port N] [--port-file FILE] [--log FILE] [--name NAME]
                   [--manufacturer TEXT] [--model TEXT] [--udn UDN]
                   [--no-rendering-control] [--no-connection-manager]
                   [--script JSON]
--port 0 (the default) takes a free port; the port is printed on stdout as
"PORT n" and, with --port-file, written to that file once the server listens.
--log appends every action as one JSON line {service, action, args, time}.

Routes:
  GET  /description.xml      the device description
  POST /upnp/control/{AVTransport1,RenderingControl1,ConnectionManager1}
  GET  /_log                 every action so far: [{service, action, args, time}]
  POST /_clear               empties that log
  POST /_script              replaces the script (JSON body); counters start again
  POST /_state               follow mode: {"state": "PAUSED_PLAYBACK"} sets the
                             transport state; {"end": true} ends the current track
                             now (the next URI plays, else STOPPED)
  POST /_release             lets every held action answer
  GET  /_status              {state, current, next, polls}

The script (JSON object; every key optional):
  states          list of CurrentTransportState texts, one per GetTransportInfo
                  answer, the last repeated; without it the renderer is in
                  "follow" mode: NO_MEDIA_PRESENT, SetAVTransportURI → STOPPED,
                  Play → PLAYING (TRANSITIONING for "play_after" polls first),
                  Pause → PAUSED_PLAYBACK, Stop → STOPPED
  play_after      follow mode: polls answered TRANSITIONING after Play (0)
  end_after       follow mode: the track ends after this many PLAYING polls;
                  the announced next URI then plays, else STOPPED (never)
  track_uri       how GetPositionInfo reports TrackURI: the current URI (default);
                  {"host": "10.1.2.3:9000", "extension": "mp3"} rewrites its host
                  and/or the extension of its last segment; a text is sent as is
  rel_time        RelTime text ("0:00:01"); null leaves the element out
  track_duration  TrackDuration text ("0:03:00"); null leaves it out
  sink            GetProtocolInfo's Sink text (three common formats); null
                  leaves the element out
  volume          GetVolume's CurrentVolume text ("30")
  fail            {"Action": {"times": n, "status": 500, "code": 701,
                  "description": "..."}}: the first n calls of the action (every
                  call without "times") fail with that status and SOAP fault;
                  {"Action": {"sequence": [1, 1, 0, ...]}}: call k fails when
                  item k is 1, later calls answer
  drop            list of actions (or true for every one) whose connection is
                  closed without an answer
  delay           {"Action": seconds} before answering
  hold            {"Action": n}: the first n calls wait for POST /_release
                  (60 s at most)
"""
import argparse
import json
import os
import re
import sys
import threading
import time
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape

AV = "urn:schemas-upnp-org:service:AVTransport:1"
RC = "urn:schemas-upnp-org:service:RenderingControl:1"
CM = "urn:schemas-upnp-org:service:ConnectionManager:1"
SERVICES = {
    "/upnp/control/AVTransport1": AV,
    "/upnp/control/RenderingControl1": RC,
    "/upnp/control/ConnectionManager1": CM,
}
DEFAULT_SINK = "http-get:*:audio/flac:*,http-get:*:audio/mpeg:*,http-get:*:audio/wav:*"

LOCK = threading.Lock()
RELEASED = threading.Event()


class Renderer:
    def __init__(self, options):
        self.options = options
        self.log = []
        self.set_script({})

    def set_script(self, script):
        self.script = script if isinstance(script, dict) else {}
        self.calls = {}  # action -> calls so far under this script
        self.polls = 0  # GetTransportInfo answers under this script
        self.state = "NO_MEDIA_PRESENT"
        self.current = ""
        self.next = ""
        self.countdown = 0  # TRANSITIONING polls left after Play
        self.playing_polls = 0
        self.rel_time = None  # the last Seek target

    # --- the follow mode ---------------------------------------------------

    def end_track(self):
        if self.next:
            self.current, self.next = self.next, ""
            self.state = "PLAYING"
            self.playing_polls = 0
        else:
            self.state = "STOPPED"

    def transport_state(self):
        states = self.script.get("states")
        if states is not None:
            index = min(self.polls, len(states) - 1)
            self.polls += 1
            return states[index] if states else ""
        self.polls += 1
        if self.state == "TRANSITIONING":
            if self.countdown > 0:
                self.countdown -= 1
                return "TRANSITIONING"
            self.state = "PLAYING"
        if self.state == "PLAYING":
            self.playing_polls += 1
            end_after = self.script.get("end_after")
            if end_after is not None and self.playing_polls > end_after:
                self.end_track()
        return self.state

    def reported_uri(self):
        shape = self.script.get("track_uri")
        uri = self.current
        if isinstance(shape, str):
            return shape
        if not isinstance(shape, dict) or not uri:
            return uri
        if "host" in shape:
            uri = re.sub(r"^(\w+://)[^/]*", lambda m: m.group(1) + shape["host"], uri)
        if "extension" in shape:
            head, _, last = uri.rpartition("/")
            stem = last.split(".", 1)[0]
            uri = head + "/" + stem + "." + shape["extension"]
        return uri

    # --- actions -------------------------------------------------------------

    def answer(self, action, args):
        """(status, body values or fault) for one action, under LOCK."""
        follow = self.script.get("states") is None
        if action == "SetAVTransportURI":
            self.current = args.get("CurrentURI", "")
            self.playing_polls = 0
            self.rel_time = None
            if follow and self.state == "NO_MEDIA_PRESENT":
                self.state = "STOPPED"
            return {}
        if action == "SetNextAVTransportURI":
            self.next = args.get("NextURI", "")
            return {}
        if action == "Play":
            if follow:
                if not self.current:
                    return ("fault", 701, "Transition not available")
                countdown = int(self.script.get("play_after", 0))
                if self.state != "PLAYING":
                    self.state = "TRANSITIONING" if countdown > 0 else "PLAYING"
                    self.countdown = countdown
            return {}
        if action == "Pause":
            if follow:
                self.state = "PAUSED_PLAYBACK"
            return {}
        if action == "Stop":
            if follow:
                self.state = "STOPPED" if self.current else "NO_MEDIA_PRESENT"
            return {}
        if action == "Seek":
            self.rel_time = args.get("Target")
            return {}
        if action == "GetTransportInfo":
            return {"CurrentTransportState": self.transport_state(), "CurrentTransportStatus": "OK",
                    "CurrentSpeed": "1"}
        if action == "GetPositionInfo":
            values = {"Track": "1", "TrackMetaData": "", "TrackURI": self.reported_uri()}
            rel = self.rel_time if self.rel_time is not None else self.script.get("rel_time", "0:00:01")
            duration = self.script.get("track_duration", "0:03:00")
            if duration is not None:
                values["TrackDuration"] = duration
            if rel is not None:
                values["RelTime"] = rel
                values["AbsTime"] = rel
            return values
        if action == "GetProtocolInfo":
            sink = self.script.get("sink", DEFAULT_SINK)
            values = {"Source": ""}
            if sink is not None:
                values["Sink"] = sink
            return values
        if action == "GetCurrentConnectionIDs":
            return {"ConnectionIDs": "0"}
        if action == "GetVolume":
            return {"CurrentVolume": self.script.get("volume", "30")}
        if action == "SetVolume":
            self.script["volume"] = args.get("DesiredVolume", "")
            return {}
        if action == "GetMute":
            return {"CurrentMute": "0"}
        return ("fault", 401, "Invalid Action")

    def injected(self, action, call):
        """A fault to send for call number `call` (0-based) of `action`, or None."""
        rule = self.script.get("fail", {}).get(action)
        if rule is None:
            return None
        if "sequence" in rule:
            sequence = rule["sequence"]
            if call >= len(sequence) or not sequence[call]:
                return None
        elif "times" in rule and call >= rule["times"]:
            return None
        return (rule.get("status", 500), rule.get("code", 701), rule.get("description", "Transition not available"))


def description(options):
    services = [("AVTransport", AV)]
    if not options.no_rendering_control:
        services.append(("RenderingControl", RC))
    if not options.no_connection_manager:
        services.append(("ConnectionManager", CM))
    listed = "".join(
        "<service><serviceType>{1}</serviceType><serviceId>urn:upnp-org:serviceId:{0}</serviceId>"
        "<SCPDURL>/{0}.xml</SCPDURL><controlURL>/upnp/control/{0}1</controlURL>"
        "<eventSubURL>/upnp/event/{0}1</eventSubURL></service>".format(name, urn)
        for name, urn in services)
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<root xmlns="urn:schemas-upnp-org:device-1-0"><specVersion><major>1</major><minor>0</minor>'
            '</specVersion><device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>'
            "<friendlyName>{}</friendlyName><manufacturer>{}</manufacturer><modelName>{}</modelName>"
            "<UDN>{}</UDN><serviceList>{}</serviceList></device></root>\n").format(
                escape(options.name), escape(options.manufacturer), escape(options.model), escape(options.udn),
                listed)


def envelope(inner):
    return ('<?xml version="1.0" encoding="utf-8"?>'
            '<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>' + inner +
            "</s:Body></s:Envelope>")


def fault_body(code, text):
    return envelope("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
                    '<UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>{}</errorCode>'
                    "<errorDescription>{}</errorDescription></UPnPError></detail></s:Fault>".format(
                        code, escape(text)))


def read_action(body):
    """(action, {argument: text}) of a SOAP request body."""
    root = ET.fromstring(body)
    for element in root.iter():
        if element.tag.endswith("}Body"):
            call = list(element)[0]
            action = call.tag.split("}", 1)[-1]
            return action, {child.tag.split("}", 1)[-1]: child.text or "" for child in call}
    raise ValueError("no SOAP body")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    renderer = None

    def log_message(self, *args):
        pass

    def send(self, status, body, content_type="text/xml; charset=\"utf-8\""):
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def do_GET(self):
        r = self.renderer
        if self.path == "/description.xml":
            return self.send(200, description(r.options))
        if self.path == "/_log":
            with LOCK:
                return self.send(200, json.dumps(r.log), "application/json")
        if self.path == "/_status":
            with LOCK:
                status = {"state": r.state, "current": r.current, "next": r.next, "polls": r.polls}
            return self.send(200, json.dumps(status), "application/json")
        self.send(404, "")

    def do_POST(self):
        r = self.renderer
        body = self.body()
        if self.path == "/_script":
            with LOCK:
                r.set_script(json.loads(body or b"{}"))
                RELEASED.clear()
            return self.send(200, "{}", "application/json")
        if self.path == "/_clear":
            with LOCK:
                r.log.clear()
            return self.send(200, "{}", "application/json")
        if self.path == "/_release":
            RELEASED.set()
            return self.send(200, "{}", "application/json")
        if self.path == "/_state":
            change = json.loads(body or b"{}")
            with LOCK:
                if change.get("end"):
                    r.end_track()
                if "state" in change:
                    r.state = change["state"]
            return self.send(200, "{}", "application/json")
        service = SERVICES.get(self.path)
        if service is None:
            return self.send(404, "")
        try:
            action, args = read_action(body)
        except (ET.ParseError, ValueError, IndexError):
            return self.send(500, fault_body(402, "Invalid Args"))
        with LOCK:
            entry = {"service": service, "action": action, "args": args, "time": time.monotonic()}
            r.log.append(entry)
            if r.options.log:
                with open(r.options.log, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry) + "\n")
            call = r.calls.get(action, 0)
            r.calls[action] = call + 1
            script = r.script
            drop = script.get("drop")
            dropped = drop is True or (isinstance(drop, list) and action in drop)
            held = call < script.get("hold", {}).get(action, 0)
            delay = script.get("delay", {}).get(action, 0)
        if dropped:
            self.close_connection = True
            self.connection.shutdown(2)
            return
        if held:
            RELEASED.wait(60)
        if delay:
            time.sleep(delay)
        with LOCK:
            fault = r.injected(action, call)
            result = None if fault else r.answer(action, args)
        if fault:
            return self.send(fault[0], fault_body(fault[1], fault[2]))
        if isinstance(result, tuple):
            return self.send(500, fault_body(result[1], result[2]))
        values = "".join("<{0}>{1}</{0}>".format(k, escape(v)) for k, v in result.items())
        self.send(200, envelope('<u:{0}Response xmlns:u="{1}">{2}</u:{0}Response>'.format(action, service, values)))


def main():
    parser = argparse.ArgumentParser(description="A scriptable UPnP renderer on 127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--log")
    parser.add_argument("--name", default="Salon")
    parser.add_argument("--manufacturer", default="Kalvestra tests")
    parser.add_argument("--model", default="Fake renderer")
    parser.add_argument("--udn", default="uuid:5f0c2a4e-0000-4000-8000-00000000fa4e")
    parser.add_argument("--no-rendering-control", action="store_true")
    parser.add_argument("--no-connection-manager", action="store_true")
    parser.add_argument("--script", help="the first script, as JSON text")
    options = parser.parse_args()

    Handler.renderer = Renderer(options)
    if options.script:
        Handler.renderer.set_script(json.loads(options.script))
    server = ThreadingHTTPServer(("127.0.0.1", options.port), Handler)
    server.daemon_threads = True
    port = server.server_address[1]
    print("PORT", port, flush=True)
    if options.port_file:
        with open(options.port_file + ".tmp", "w") as f:
            f.write(str(port))
        os.rename(options.port_file + ".tmp", options.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
