#!/usr/bin/python3
"""A stranger on the host's port while a browser plays: checks that name the
host's ufrag but carry the wrong password, DTLS ClientHellos, and garbage in
the host's ranges of first bytes, as fast as one socket sends them for a
given time. Nothing may come back.

Usage: stranger_flood.py LINK_JSON SECONDS
Prints one line with what it sent and what came back; status 0 when
nothing came back, 1 otherwise.
"""
import hashlib
import hmac
import json
import os
import socket
import struct
import sys
import time
import zlib


def check(ufrag, password, n):
    """A binding request as a browser makes it, keyed with `password`."""
    user = (ufrag + ":strg").encode()
    attrs = struct.pack(">HH", 0x0006, len(user)) + user + b"\0" * (-len(user) % 4)
    attrs += struct.pack(">HHQ", 0x802A, 8, n) + struct.pack(">HH", 0x0025, 0)
    head = lambda length: struct.pack(">HHI", 0x0001, length, 0x2112A442) + n.to_bytes(12, "big")
    body = head(len(attrs) + 24) + attrs
    mac = hmac.new(password.encode(), body, hashlib.sha1).digest()
    body = head(len(attrs) + 32) + attrs + struct.pack(">HH", 0x0008, 20) + mac
    crc = (zlib.crc32(body) ^ 0x5354554E) & 0xFFFFFFFF
    return body + struct.pack(">HHI", 0x8028, 4, crc)


# A DTLS 1.2 ClientHello's record and handshake headers, then noise: the host
# must not even look further without a check from the address.
HELLO = bytes([22, 0xFE, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x60, 1, 0, 0, 0x54, 0, 0, 0, 0, 0, 0, 0, 0x54, 0xFE, 0xFD])


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    link = json.loads(sys.argv[1])
    seconds = float(sys.argv[2])
    family = socket.AF_INET6 if ":" in link["address"] else socket.AF_INET
    s = socket.socket(family, socket.SOCK_DGRAM)
    s.setblocking(False)
    to = (link["address"], link["port"])
    sent = answered = 0
    end = time.monotonic() + seconds
    n = 0
    while time.monotonic() < end:
        n += 1
        kind = n % 3
        if kind == 0:
            d = check(link["ufrag"], "wrong-" + link["pwd"][6:], n)
        elif kind == 1:
            d = HELLO + os.urandom(70)
        else:
            d = bytes([os.urandom(1)[0] % 4 if n % 2 else 20 + os.urandom(1)[0] % 44]) + os.urandom(40 + n % 200)
        try:
            s.sendto(d, to)
            sent += 1
        except BlockingIOError:
            time.sleep(0.001)
        try:
            while True:
                s.recvfrom(2048)
                answered += 1
        except BlockingIOError:
            pass
        if n % 64 == 0:
            time.sleep(0.0005)  # leaves the other namespace's peer some of the link
    time.sleep(0.2)
    try:
        while True:
            s.recvfrom(2048)
            answered += 1
    except BlockingIOError:
        pass
    print("stranger: %d datagrams sent in %.0f s, %d answered" % (sent, seconds, answered))
    return 0 if answered == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
