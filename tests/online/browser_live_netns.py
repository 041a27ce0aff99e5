#!/usr/bin/env python3
"""A browser joins a real host on its game port: `tarv --headless --host` in
one network namespace; in another, a browser's data channel (aiortc,
browser_bridge.py) opened from the host's printed link info alone, with a
real `tarv --headless --join` behind it on 127.0.0.1. The session must
happen through the channel (the host names the browser as its peer and
closes the session), and the host's events log, the joiner's and that of
one headless run of both scripts merged must be one. A viewer
(`tarv --watch`) watches through a second channel from the same machine,
and its log must be the host's too. A veth joins the two
namespaces: ICE leaves out loopback.

With --stranger, a stranger on the browsers' machine floods the host's
port meanwhile (tests/webrtc/stranger_flood.py: checks with the wrong
password, DTLS hellos, garbage in those ranges) and must get nothing back;
the session must come out the same.

Usage: browser_live_netns.py [--stranger FLOOD] TARV BRIDGE DIR
  TARV    the tarv program
  BRIDGE  browser_bridge.py
  DIR     the test's own folder, for its scripts and logs

Needs root (ip netns); without it, says so in one line and ends with 77,
which ctest counts as skipped. The namespaces and their addresses (a /30 of
10.0.0.0/8) exist only for the test and are removed at the end, whatever
happened.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from two_players import HOST_SCRIPT, JOIN_SCRIPT, Reader, merged_script  # noqa: E402

SKIP = 77
TAG = f"tb{os.getpid() % 100000}"
HOST_NS, PEER_NS = f"{TAG}h", f"{TAG}p"
HOST_IF, PEER_IF = f"{TAG}h0", f"{TAG}p0"
HOST_ADDR, PEER_ADDR, BITS = "10.213.9.1", "10.213.9.2", 30
PORT, BRIDGE_PORT, VIEW_PORT = 47474, 47600, 47601
SECONDS = 90
FLOOD_SECONDS = 4

# The scripts of the online tests (tests/online/two_sides.h): the host
# starts a two-player match and plays the left bar, the joiner the right.
PASSES = 330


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
    run("ip", "-n", HOST_NS, "addr", "add", f"{HOST_ADDR}/{BITS}", "dev", HOST_IF)
    run("ip", "-n", PEER_NS, "addr", "add", f"{PEER_ADDR}/{BITS}", "dev", PEER_IF)
    run("ip", "-n", HOST_NS, "link", "set", HOST_IF, "up")
    run("ip", "-n", PEER_NS, "link", "set", PEER_IF, "up")


def remove_link():
    for ns in (HOST_NS, PEER_NS):
        run("ip", "netns", "del", ns, check=False)


def tarv_args(folder, side):
    return ["--headless", "--passes", str(PASSES), "--input", os.path.join(folder, side + ".txt"),
            "--events", os.path.join(folder, side + ".log")]


def session(tarv, bridge, folder, flood):
    failures = []
    with open(os.path.join(folder, "host.txt"), "w") as f:
        f.write(HOST_SCRIPT)
    with open(os.path.join(folder, "join.txt"), "w") as f:
        f.write(JOIN_SCRIPT)
    host = subprocess.Popen(["ip", "netns", "exec", HOST_NS, tarv, *tarv_args(folder, "host"), "--host",
                             f"{HOST_ADDR}:{PORT}"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    host_err = Reader(host.stderr)
    procs = [host]
    try:
        line = host_err.wait_for(r"browsers join with", 10)
        m = line and re.search(r"ufrag=(\S+) pwd=(\S+) fingerprint=(\S+)", line)
        if not m:
            return [f"the host printed no link for browsers: {host_err.text()}"]
        link = {"address": HOST_ADDR, "port": PORT, "ufrag": m.group(1), "pwd": m.group(2),
                "fingerprint": m.group(3)}
        # Two browsers from one machine, as many as the host takes: the
        # joiner's and a viewer's.
        bridges = []
        for port in (BRIDGE_PORT, VIEW_PORT):
            b = subprocess.Popen(["ip", "netns", "exec", PEER_NS, bridge, json.dumps(link), str(port), str(SECONDS)],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            procs.append(b)
            bridges.append(b)
        for b in bridges:
            said = b.stdout.readline().strip()
            if said != "open":
                return [f"a browser's channel did not open: {said} {b.stdout.read()}"]
        view = subprocess.Popen(["ip", "netns", "exec", PEER_NS, tarv, "--headless", "--passes", str(PASSES),
                                 "--events", os.path.join(folder, "view.log"), "--watch", f"127.0.0.1:{VIEW_PORT}"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        procs.append(view)
        stranger = None
        if flood:
            stranger = subprocess.Popen(["ip", "netns", "exec", PEER_NS, flood, json.dumps(link), str(FLOOD_SECONDS)],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            procs.append(stranger)
        joiner = subprocess.run(["ip", "netns", "exec", PEER_NS, tarv, *tarv_args(folder, "join"), "--join",
                                 f"127.0.0.1:{BRIDGE_PORT}"], capture_output=True, text=True, timeout=SECONDS)
        try:
            view_err = view.communicate(timeout=30)[1]
        except subprocess.TimeoutExpired:
            view_err = ""
            failures.append("the viewer did not end after the joiner")
        try:
            host.wait(timeout=20)
        except subprocess.TimeoutExpired:
            failures.append("the host did not end after the joiner")
        for name, b in zip(("joiner's", "viewer's"), bridges):
            try:
                print(f"      {name} {b.communicate(timeout=20)[0].strip()}")
            except subprocess.TimeoutExpired:
                failures.append(f"the {name} bridge did not end")
            if b.returncode not in (0, None):
                failures.append(f"the {name} bridge ended with {b.returncode}")
        if stranger is not None:
            print(f"      stranger: {stranger.communicate(timeout=30)[0].strip()}")
            if stranger.returncode != 0:
                failures.append("the stranger got an answer")
        if joiner.returncode != 0:
            failures.append(f"the joiner ended with {joiner.returncode}: {joiner.stderr.strip()}")
        if view.returncode not in (0, None):
            failures.append(f"the viewer ended with {view.returncode}: {view_err.strip()}")
        if host.returncode not in (0, None):
            failures.append(f"the host ended with {host.returncode}")
        err = host_err.text()
        # The session was with the browser, through its channel, and the
        # host played it to its end.
        if not re.search(rf"online with {re.escape(PEER_ADDR)}:\d+ \(browser\)", err):
            failures.append("the host's peer was not the browser")
        if not re.search(rf"{re.escape(PEER_ADDR)}:\d+ \(browser\) watches", err):
            failures.append("the host's viewer was not the browser")
        if not re.search(rf"tarv: online session: {PASSES} passes", err):
            failures.append("the host did not close the session")
        delay = re.search(r"input delay (\d+)", err)
        for line in err.splitlines():
            if "online" in line or "browser" in line:
                print(f"      host: {line}")
        host_log = open(os.path.join(folder, "host.log")).read() if os.path.exists(os.path.join(folder, "host.log")) else ""
        join_log = open(os.path.join(folder, "join.log")).read() if os.path.exists(os.path.join(folder, "join.log")) else ""
        if not host_log or host_log != join_log:
            failures.append("the host's events log is not the joiner's")
        view_log = open(os.path.join(folder, "view.log")).read() if os.path.exists(os.path.join(folder, "view.log")) else ""
        if view_log != host_log:
            failures.append("the viewer's events log is not the host's")
        if delay:
            with open(os.path.join(folder, "merged.txt"), "w") as f:
                f.write(merged_script(int(delay.group(1))))
            ref = run(tarv, *tarv_args(folder, "merged"), check=False)
            merged_log = open(os.path.join(folder, "merged.log")).read() if ref.returncode == 0 else ""
            if "mod-start" not in merged_log:
                failures.append(f"the merged run played no game: {ref.stderr.strip()}")
            if host_log != merged_log:
                failures.append("the host's events log is not that of the scripts merged")
        else:
            failures.append("the host named no input delay")
        return failures
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
                p.wait()


def main():
    args, flood = sys.argv[1:], None
    if len(args) == 5 and args[0] == "--stranger":
        flood, args = args[1], args[2:]
    if len(args) != 3:
        print(__doc__)
        return 2
    tarv, bridge, folder = args
    if not can_make_namespaces():
        print("skipped: making network namespaces needs root")
        return SKIP
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    try:
        make_link()
        failures = session(tarv, bridge, folder, flood)
    finally:
        remove_link()
    for f in failures:
        print(f"FAIL: {f}")
    if not failures:
        print("ok:   browsers' channels carried a whole session and a viewer, every log that of the scripts merged")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
