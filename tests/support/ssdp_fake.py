#!/usr/bin/python3
"""A scripted UPnP device for the network player tests: answers SSDP
searches with the LOCATIONs it is given, and serves description documents
and SOAP answers over HTTP. Run it where the device should live (a network
namespace of its own), with the address it answers from.

  ssdp_fake.py --address IP [--reply-from-address] [--config FILE] [--answer ST LOCATION]...

Once its sockets listen it prints "ready HTTP_PORT STALL_PORT" on stdout.
Both TCP listeners take every local address of the namespace; the
answers name IP only. They leave from the address the routing picks, or from
IP itself with --reply-from-address (a secondary address, off the searcher's
subnet).
In every LOCATION, document and SOAP answer, "{http}" becomes
http://IP:HTTP_PORT and "{stall}" http://IP:STALL_PORT: a listener that
accepts connections and never answers them.

The JSON config (every key optional):
  {"answers": [{"st": ST, "location": URL, "usn": USN}, ...],
   "documents": {"/path": {"type": "text/xml", "body": TEXT}, ...},
   "soap": {"/control/path": {"ActionName": {"service": TYPE, "body": INNER XML}}, ...},
   "sonos": [{"uuid": "RINCON_A", "room": "Salon", "coordinator": "RINCON_B",
              "members": [{"uuid": "RINCON_A", "location": URL}, ...]}, ...]}
A search is answered by every answer whose ST equals the search's (ASCII case
ignored), or by all for ssdp:all. A SOAP action without an answer gets 500
with UPnP error 401 Invalid Action; any other path 404.

A "sonos" player adds its own description at /{uuid}/xml/device_description.xml:
a ZonePlayer root device with the room name and a ZoneGroupTopology service,
holding a MediaRenderer device ("uuid:{uuid}_MR") with an AVTransport service.
It answers ZonePlayer:1 searches with that location, and GetZoneGroupState
with one group: the coordinator and the members given (the player alone,
leading itself, when there are none). Its MediaRenderer keeps a transport and
a volume of its own: SetAVTransportURI, SetNextAVTransportURI, Play, Pause,
Stop and Seek succeed (Play gives PLAYING, Pause PAUSED_PLAYBACK, Stop and a
new URI STOPPED), GetTransportInfo and GetPositionInfo tell the state and the
URI, SetVolume and GetVolume keep the level (20 at start).

Every SOAP request is logged on stderr as "soap PATH ACTION {JSON of its
arguments}".
"""
import argparse
import json
import select
import socket
import struct
import sys
import threading
import xml.etree.ElementTree as ElementTree
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape, quoteattr

GROUP = "239.255.255.250"
ZONE_PLAYER = "urn:schemas-upnp-org:device:ZonePlayer:1"
TOPOLOGY = "urn:schemas-upnp-org:service:ZoneGroupTopology:1"


def sonos_description(player):
    uuid = player["uuid"]
    return (
        '<?xml version="1.0" encoding="utf-8"?>'
        '<root xmlns="urn:schemas-upnp-org:device-1-0"><specVersion><major>1</major><minor>0</minor></specVersion>'
        f'<device><deviceType>{ZONE_PLAYER}</deviceType>'
        f'<friendlyName>{escape(player.get("room", ""))} - Sonos One</friendlyName>'
        '<manufacturer>Sonos, Inc.</manufacturer><modelName>Sonos One</modelName>'
        f'<UDN>uuid:{uuid}</UDN><roomName>{escape(player.get("room", ""))}</roomName>'
        f'<serviceList><service><serviceType>{TOPOLOGY}</serviceType>'
        '<serviceId>urn:upnp-org:serviceId:ZoneGroupTopology</serviceId>'
        f'<controlURL>/{uuid}/ZoneGroupTopology/Control</controlURL>'
        f'<eventSubURL>/{uuid}/ZoneGroupTopology/Event</eventSubURL></service></serviceList>'
        '<deviceList><device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>'
        f'<friendlyName>{escape(player.get("room", ""))} - Sonos One Media Renderer</friendlyName>'
        f'<UDN>uuid:{uuid}_MR</UDN><serviceList>'
        '<service><serviceType>urn:schemas-upnp-org:service:RenderingControl:1</serviceType>'
        f'<controlURL>/{uuid}/MediaRenderer/RenderingControl/Control</controlURL></service>'
        '<service><serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType>'
        f'<controlURL>/{uuid}/MediaRenderer/AVTransport/Control</controlURL></service>'
        '</serviceList></device></deviceList></device></root>')


def zone_group_state(player):
    uuid = player["uuid"]
    coordinator = player.get("coordinator", uuid)
    members = player.get("members") or [
        {"uuid": uuid, "location": "{http}/" + uuid + "/xml/device_description.xml"}]
    lines = "".join(
        f'<ZoneGroupMember UUID={quoteattr(m["uuid"])}'
        + (f' Location={quoteattr(m["location"])}' if "location" in m else "")
        + f' ZoneName={quoteattr(m.get("room", ""))}/>' for m in members)
    state = (f'<ZoneGroupState><ZoneGroups><ZoneGroup Coordinator={quoteattr(coordinator)} '
             f'ID={quoteattr(coordinator + ":1")}>{lines}</ZoneGroup></ZoneGroups>'
             '<VanishedDevices></VanishedDevices></ZoneGroupState>')
    return f"<ZoneGroupState>{escape(state)}</ZoneGroupState>"


AV_TRANSPORT = "urn:schemas-upnp-org:service:AVTransport:1"
RENDERING_CONTROL = "urn:schemas-upnp-org:service:RenderingControl:1"


class SonosRenderer:
    """The transport and volume of one fake player's MediaRenderer."""

    def __init__(self):
        self.lock = threading.Lock()
        self.state = "STOPPED"
        self.uri = ""
        self.volume = 20

    def answer(self, action, args):
        """(service, inner XML) of the answer, or None for an unknown action."""
        with self.lock:
            if action == "SetVolume":
                self.volume = int(args.get("DesiredVolume", "0"))
                return RENDERING_CONTROL, ""
            if action == "GetVolume":
                return RENDERING_CONTROL, f"<CurrentVolume>{self.volume}</CurrentVolume>"
            if action == "SetAVTransportURI":
                self.uri = args.get("CurrentURI", "")
                self.state = "STOPPED"
            elif action == "Play":
                self.state = "PLAYING"
            elif action == "Pause":
                self.state = "PAUSED_PLAYBACK"
            elif action == "Stop":
                self.state = "STOPPED"
            elif action == "GetTransportInfo":
                return AV_TRANSPORT, (f"<CurrentTransportState>{self.state}</CurrentTransportState>"
                                      "<CurrentTransportStatus>OK</CurrentTransportStatus><CurrentSpeed>1</CurrentSpeed>")
            elif action == "GetPositionInfo":
                return AV_TRANSPORT, ("<Track>1</Track><TrackDuration>0:00:00</TrackDuration><TrackMetaData></TrackMetaData>"
                                      f"<TrackURI>{escape(self.uri)}</TrackURI><RelTime>0:00:00</RelTime>"
                                      "<AbsTime>NOT_IMPLEMENTED</AbsTime><RelCount>0</RelCount><AbsCount>0</AbsCount>")
            elif action not in ("SetNextAVTransportURI", "Seek"):
                return None
            return AV_TRANSPORT, ""


def soap_arguments(body):
    """The arguments of a SOAP request: {name: text} of the action's children."""
    try:
        root = ElementTree.fromstring(body)
    except ElementTree.ParseError:
        return {}
    for element in root.iter():
        if element.tag.rpartition("}")[2] == "Body":
            for action in element:
                return {child.tag.rpartition("}")[2]: child.text or "" for child in action}
    return {}


def load(config):
    answers = list(config.get("answers", []))
    documents = dict(config.get("documents", {}))
    soap = {path: dict(actions) for path, actions in config.get("soap", {}).items()}
    renderers = {}
    for player in config.get("sonos", []):
        uuid = player["uuid"]
        renderer = SonosRenderer()
        renderers[f"/{uuid}/MediaRenderer/AVTransport/Control"] = renderer
        renderers[f"/{uuid}/MediaRenderer/RenderingControl/Control"] = renderer
        location = "{http}/" + uuid + "/xml/device_description.xml"
        answers.append({"st": ZONE_PLAYER, "location": location, "usn": f"uuid:{uuid}::{ZONE_PLAYER}"})
        documents[f"/{uuid}/xml/device_description.xml"] = {"type": 'text/xml; charset="utf-8"',
                                                           "body": sonos_description(player)}
        soap.setdefault(f"/{uuid}/ZoneGroupTopology/Control", {})["GetZoneGroupState"] = {
            "service": TOPOLOGY, "body": zone_group_state(player)}
    return answers, documents, soap, renderers


def envelope(inner):
    return ('<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"'
            ' s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
            f'{inner}</s:Body></s:Envelope>')


def fault(code, description):
    return envelope('<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>'
                    '<UPnPError xmlns="urn:schemas-upnp-org:control-1-0">'
                    f'<errorCode>{code}</errorCode><errorDescription>{description}</errorDescription>'
                    '</UPnPError></detail></s:Fault>')


def serve_http(documents, soap, renderers, expand):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def answer(self, status, content_type, body, send_body=True):
            data = body.encode()
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if send_body:
                self.wfile.write(data)

        def do_GET(self, send_body=True):
            document = documents.get(self.path.split("?")[0])
            if document is None:
                self.answer(404, "text/plain", "not found", send_body)
            else:
                self.answer(200, document.get("type", 'text/xml; charset="utf-8"'), expand(document["body"]),
                            send_body)

        def do_HEAD(self):
            self.do_GET(send_body=False)

        def do_POST(self):
            length = min(int(self.headers.get("Content-Length") or 0), 1 << 20)
            body = self.rfile.read(length)
            action = (self.headers.get("SOAPAction") or "").strip('" ').rpartition("#")[2]
            args = soap_arguments(body)
            sys.stderr.write(f"soap {self.path} {action} {json.dumps(args, sort_keys=True)}\n")
            sys.stderr.flush()
            actions = soap.get(self.path)
            renderer = renderers.get(self.path)
            if actions is None and renderer is not None:
                answered = renderer.answer(action, args)
                if answered is None:
                    self.answer(500, 'text/xml; charset="utf-8"', fault(401, "Invalid Action"))
                    return
                service, inner = answered
                inner = f'<u:{action}Response xmlns:u="{service}">{inner}</u:{action}Response>'
                self.answer(200, 'text/xml; charset="utf-8"', envelope(inner))
                return
            if actions is None:
                self.answer(404, "text/plain", "not found")
                return
            found = actions.get(action)
            if found is None:
                self.answer(500, 'text/xml; charset="utf-8"', fault(401, "Invalid Action"))
                return
            service = found["service"]
            inner = f'<u:{action}Response xmlns:u="{service}">{expand(found["body"])}</u:{action}Response>'
            self.answer(200, 'text/xml; charset="utf-8"', envelope(inner))

        def log_message(self, format, *args):
            sys.stderr.write("http %s\n" % (format % args))
            sys.stderr.flush()

    server = ThreadingHTTPServer(("", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def serve_stall():
    """Accepts connections and holds them, reading and writing nothing."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("", 0))
    listener.listen(64)
    held = []

    def accept():
        while True:
            connection, peer = listener.accept()
            held.append(connection)
            sys.stderr.write(f"stall accepted {peer[0]}\n")
            sys.stderr.flush()

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


def search_socket(address):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("", 1900))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(address)))
    return s


def header(lines, name):
    for line in lines[1:]:
        key, colon, value = line.partition(":")
        if colon and key.strip().lower() == name:
            return value.strip()
    return None


def answer_searches(sock, answers, expand, reply_sock):
    while True:
        select.select([sock], [], [])
        data, peer = sock.recvfrom(4096)
        lines = data.decode("utf-8", "replace").replace("\r\n", "\n").split("\n")
        if not lines[0].startswith("M-SEARCH"):
            continue
        target = (header(lines, "st") or "").lower()
        for answer in answers:
            if target != "ssdp:all" and answer["st"].lower() != target:
                continue
            usn = answer.get("usn", "uuid:ssdp-fake::" + answer["st"])
            reply = ("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\n"
                     f"LOCATION: {expand(answer['location'])}\r\nSERVER: Linux UPnP/1.0 ssdp-fake/1\r\n"
                     f"ST: {answer['st']}\r\nUSN: {usn}\r\n\r\n")
            reply_sock.sendto(reply.encode(), peer)
        sys.stderr.write(f"search {target} from {peer[0]}\n")
        sys.stderr.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--reply-from-address", action="store_true")
    parser.add_argument("--config")
    parser.add_argument("--answer", nargs=2, action="append", default=[], metavar=("ST", "LOCATION"))
    args = parser.parse_args()
    config = {}
    if args.config:
        with open(args.config, encoding="utf-8") as f:
            config = json.load(f)
    answers, documents, soap, renderers = load(config)
    answers += [{"st": st, "location": location} for st, location in args.answer]

    ports = {}

    def expand(text):
        return (text.replace("{http}", f"http://{args.address}:{ports['http']}")
                .replace("{stall}", f"http://{args.address}:{ports['stall']}"))

    ports["http"] = serve_http(documents, soap, renderers, expand)
    ports["stall"] = serve_stall()
    sock = search_socket(args.address)
    reply_sock = sock
    if args.reply_from_address:
        reply_sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        reply_sock.bind((args.address, 0))
    print(f"ready {ports['http']} {ports['stall']}", flush=True)
    answer_searches(sock, answers, expand, reply_sock)


if __name__ == "__main__":
    main()
