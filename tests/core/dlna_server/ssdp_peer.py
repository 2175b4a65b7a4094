#!/usr/bin/env python3
"""An SSDP peer for the media server's tests, run in the peer namespace.

  ssdp_peer.py search SERVER_IP [SOURCE_IP]      one ssdp:all M-SEARCH; prints each answer's ST
  ssdp_peer.py flood SERVER_IP COUNT RATE MARKER COUNT M-SEARCH at RATE a second from one source, then
                                                 one from MARKER; prints "answers N seconds S"
  ssdp_peer.py offsubnet SERVER_IP OFF_IP ON_IP  a search from OFF_IP, then one from ON_IP; once the
                                                 second is answered, prints "off N on M"
  ssdp_peer.py multicast-search IFACE_IP         an ssdp:all M-SEARCH to the group; prints each answer's ST
  ssdp_peer.py notify IFACE_IP ROUNDS            joins the group; prints "alive NT" / "byebye NT" for the
                                                 NOTIFY of the server until ROUNDS byebyes came
Every wait has a deadline (60 s); nothing sleeps to synchronise.
"""
import select
import socket
import struct
import sys
import time

GROUP = "239.255.255.250"
DEADLINE = 60.0


def msearch(st="ssdp:all"):
    return ("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n"
            f"ST: {st}\r\n\r\n").encode()


def header(text, name):
    for line in text.split("\r\n"):
        if line.lower().startswith(name.lower() + ":"):
            return line[len(name) + 1:].strip()
    return None


def udp(source=""):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((source, 0))
    return s


def receive_until(sock, done, deadline=DEADLINE):
    """Reads datagrams until done(text) is true; False at the deadline."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        ready, _, _ = select.select([sock], [], [], max(0.0, end - time.monotonic()))
        if not ready:
            break
        data, _ = sock.recvfrom(4096)
        if done(data.decode("utf-8", "replace")):
            return True
    return False


def drain(sock):
    count = 0
    sock.setblocking(False)
    try:
        while True:
            sock.recvfrom(4096)
            count += 1
    except BlockingIOError:
        pass
    return count


def search(server, source=""):
    s = udp(source)
    s.sendto(msearch(), (server, 1900))
    seen = []
    receive_until(s, lambda t: seen.append(t) or len(seen) == 5)
    for t in seen:
        print(header(t, "ST"), header(t, "LOCATION"))


def flood(server, count, rate, marker_ip):
    s = udp()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    answers = 0
    start = time.monotonic()
    for i in range(count):
        s.sendto(msearch(), (server, 1900))
        answers += drain(s)
        pause = start + (i + 1) / rate - time.monotonic()
        if pause > 0:
            select.select([s], [], [], pause)
    # A last search from another source ends the run: once it is answered,
    # everything sent before it has been handled.
    marker = udp(marker_ip)
    marker.sendto(msearch("upnp:rootdevice"), (server, 1900))
    receive_until(marker, lambda t: True)
    answers += drain(s)
    print(f"answers {answers} seconds {time.monotonic() - start:.3f}")


def offsubnet(server, off_ip, on_ip):
    off = udp(off_ip)
    on = udp(on_ip)
    off.sendto(msearch(), (server, 1900))
    on.sendto(msearch("upnp:rootdevice"), (server, 1900))
    got_on = 1 if receive_until(on, lambda t: True) else 0
    print(f"off {drain(off)} on {got_on}")


def multicast_search(iface):
    s = udp(iface)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(iface))
    s.sendto(msearch(), (GROUP, 1900))
    seen = []
    receive_until(s, lambda t: seen.append(t) or len(seen) == 5)
    for t in seen:
        print(header(t, "ST"))


def notify(iface, byebyes):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("", 1900))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(iface)))
    print("joined", flush=True)
    left = [byebyes]

    def one(text):
        if not text.startswith("NOTIFY"):
            return False
        kind = header(text, "NTS").split(":")[-1]
        print(kind, header(text, "NT"), header(text, "LOCATION") or "-", flush=True)
        if kind == "byebye":
            left[0] -= 1
        return left[0] == 0

    receive_until(s, one, 120.0)


if __name__ == "__main__":
    mode, args = sys.argv[1], sys.argv[2:]
    if mode == "search":
        search(*args)
    elif mode == "flood":
        flood(args[0], int(args[1]), float(args[2]), args[3])
    elif mode == "offsubnet":
        offsubnet(*args)
    elif mode == "multicast-search":
        multicast_search(*args)
    elif mode == "notify":
        notify(args[0], int(args[1]))
    else:
        sys.exit("unknown mode " + mode)
