#!/usr/bin/env python3
"""An Onkyo receiver's discovery side for the amplifier discovery tests: on
UDP port 60128 of every address it answers each "ECNQSTN" query (units 'x'
and 'p', broadcast or unicast alike) with its ECN answer, a three-field
answer and an answer of another command, each in its own datagram.

  eiscp_responder.py MODEL PORT ID

Prints "ready" once bound, then "query UNIT DESTINATION" per query.
"""
import socket
import struct
import sys

IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)  # Linux


def frame(message):
    payload = b"!1" + message.encode() + b"\x19\r\n"
    return b"ISCP" + struct.pack(">II", 16, len(payload)) + b"\x01\x00\x00\x00" + payload


def main():
    model, port, ident = sys.argv[1], sys.argv[2], sys.argv[3]
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
    s.bind(("0.0.0.0", 60128))
    answers = [frame("ECN%s/%s/DX/%s" % (model, port, ident)), frame("ECNBAD/60128/DX"), frame("NLSU0-Menu")]
    print("ready", flush=True)
    while True:
        data, anc, _, sender = s.recvmsg(2048, socket.CMSG_SPACE(12))
        dst = "?"
        for level, kind, value in anc:
            if level == socket.IPPROTO_IP and kind == IP_PKTINFO:
                dst = socket.inet_ntoa(value[8:12])
        at = data.find(b"ECNQSTN")
        if at < 2:
            continue
        print("query", chr(data[at - 1]), dst, flush=True)
        for a in answers:
            s.sendto(a, sender)


main()
