#!/usr/bin/env python3
"""A browser's data channel to the host, live: the echo host in one network
namespace, a WebRTC peer in another, a veth between them (ICE leaves out
loopback, so the two cannot share one). The peer builds the host's answer
from the link's info alone, opens an unordered channel with no
retransmissions and sends 72-byte messages; every one must come back.
Once over IPv4 and once over IPv6.

Usage: live_netns.py ECHO_HOST COUNT [--browsers N] [--stranger FLOOD] CLIENT...
  ECHO_HOST  the webrtc_echo_host program; it waits for N browsers (1)
  FLOOD      a stranger's flood (stranger_flood.py) to run from the
             browser's namespace while the browser plays
  CLIENT...  a command that takes the link's JSON and COUNT after its own
             words (aiortc_client.py; node chromium_client.js)

Needs root (ip netns); without it, says so in one line and ends with 77,
which ctest counts as skipped. The namespaces and their addresses (a /30
of 10.0.0.0/8 and a /64 of fd00::/8) exist only for the test and are
removed at the end, whatever happened.
"""
import json
import os
import subprocess
import sys
import time

SKIP = 77
TAG = f"tw{os.getpid() % 100000}"
HOST_NS, PEER_NS = f"{TAG}h", f"{TAG}p"
HOST_IF, PEER_IF = f"{TAG}h0", f"{TAG}p0"
FAMILIES = [
    ("IPv4", "10.213.7.1", "10.213.7.2", 30),
    ("IPv6", "fd54:4152:5600::1", "fd54:4152:5600::2", 64),
]
PORT = 47474
HOST_SECONDS = 60
CLIENT_TIMEOUT = 90
FLOOD_SECONDS = 5


def run(*args, check=True, **kw):
    return subprocess.run(list(args), check=check, capture_output=True, text=True, **kw)


def can_make_namespaces():
    if os.geteuid() != 0:
        return False
    probe = f"{TAG}x"
    made = run("ip", "netns", "add", probe, check=False).returncode == 0
    if made:
        run("ip", "netns", "del", probe, check=False)
    return made


def make_link():
    run("ip", "netns", "add", HOST_NS)
    run("ip", "netns", "add", PEER_NS)
    run("ip", "link", "add", HOST_IF, "type", "veth", "peer", "name", PEER_IF)
    for name, ns in ((HOST_IF, HOST_NS), (PEER_IF, PEER_NS)):
        run("ip", "link", "set", name, "netns", ns)
        run("ip", "-n", ns, "link", "set", "lo", "up")
    for _, host_addr, peer_addr, bits in FAMILIES:
        # nodad: the address is usable at once, not after a second of checks.
        extra = ["nodad"] if ":" in host_addr else []
        run("ip", "-n", HOST_NS, "addr", "add", f"{host_addr}/{bits}", "dev", HOST_IF, *extra)
        run("ip", "-n", PEER_NS, "addr", "add", f"{peer_addr}/{bits}", "dev", PEER_IF, *extra)
    run("ip", "-n", HOST_NS, "link", "set", HOST_IF, "up")
    run("ip", "-n", PEER_NS, "link", "set", PEER_IF, "up")


def remove_link():
    for ns in (HOST_NS, PEER_NS):
        run("ip", "netns", "del", ns, check=False)


def one_family(echo_host, client, count, browsers, flood, name, host_addr):
    host = subprocess.Popen(["ip", "netns", "exec", HOST_NS, echo_host, host_addr, str(PORT), str(HOST_SECONDS),
                             str(browsers)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        line = host.stdout.readline()
        if not line:
            print(f"FAIL: {name}: the echo host said nothing: {host.stderr.read()}")
            return False
        link = json.loads(line)
        stranger = None
        if flood:
            stranger = subprocess.Popen(["ip", "netns", "exec", PEER_NS, flood, json.dumps(link), str(FLOOD_SECONDS)],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            peer = run("ip", "netns", "exec", PEER_NS, *client, json.dumps(link), str(count), check=False,
                       timeout=CLIENT_TIMEOUT)
        except subprocess.TimeoutExpired:
            print(f"FAIL: {name}: the client did not end in {CLIENT_TIMEOUT} s")
            return False
        out = (peer.stdout + peer.stderr).strip()
        try:
            host.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        # The host ends by itself once the browser has closed: a sanitizer's
        # report or a fault of its own shows in its status.
        ok = peer.returncode == 0 and host.returncode == 0
        if stranger is not None:
            said = stranger.communicate(timeout=FLOOD_SECONDS + 30)[0].strip()
            out += "; " + said
            ok = ok and stranger.returncode == 0
        if host.returncode not in (0, None):
            out += f" (the echo host ended with status {host.returncode})"
        print(("ok:   " if ok else "FAIL: ") + f"{name}: {out}")
        return ok
    finally:
        if host.poll() is None:
            host.kill()
            host.wait()
        err = host.stderr.read()
        if err:
            print("\n".join(f"      {l}" for l in err.strip().splitlines()))


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    echo_host, count, client = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    browsers, flood = 1, None
    while len(client) > 2 and client[0] in ("--browsers", "--stranger"):
        if client[0] == "--browsers":
            browsers = int(client[1])
        else:
            flood = client[1]
        client = client[2:]
    if not can_make_namespaces():
        print("skipped: making network namespaces needs root")
        return SKIP
    try:
        make_link()
        results = [one_family(echo_host, client, count, browsers, flood, name, host_addr) for name, host_addr, _, _ in FAMILIES]
    finally:
        remove_link()
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
