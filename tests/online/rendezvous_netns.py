#!/usr/bin/env python3
"""Meeting by a code behind routers, in network namespaces this test makes
and removes: an "internet" with the rendezvous (tools/rendezvous: the
broker and the STUN/TURN relay), and homes behind NATs made with nftables,
no router answering UPnP.

  direct    two homes, NATs that keep a source's port: the players punch
            through and play directly; a viewer joins by the code too, and
            the broker is stopped mid-match, which the match outlives; a
            code no host has is told so
  relayed   one home's NAT draws a new port for every destination: nothing
            gets through but the relay
  one-house both players behind one NAT: direct, by their local addresses;
            the host that ended left no notice on the broker

In each, the host's events log, the joiner's and that of one headless run
of both scripts merged are one, and both sides say the path they took.

Usage: rendezvous_netns.py TARV RENDEZVOUS DIR [CASE...]
  (RENDEZVOUS: tools/rendezvous; DIR: the test's own folder)

Needs root (ip netns), mosquitto and coturn; without them, says so in one
line and ends with 77, which ctest counts as skipped.
"""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from netns import Net, can_make_namespaces  # noqa: E402
from two_players import HOST_SCRIPT, JOIN_SCRIPT, Reader, merged_script  # noqa: E402

SKIP = 77
TAG = f"tz{os.getpid() % 10000}"
SERVER = "198.51.100.10"
SECONDS = 60  # one case at most

# The scripts of the online tests (tests/online/two_sides.h).
PASSES = 330

failures = []


def expect(cond, what):
    print(("ok:   " if cond else "FAIL: ") + what, flush=True)
    if not cond:
        failures.append(what)


def build(net, case, folder):
    """The namespaces of a case; returns the host's and the joiner's."""
    net.namespace("inet")
    net.bridge("inet", SERVER + "/24")
    # The internet has a route everywhere: what goes to an address of no
    # one here is lost, as out there, never refused by the sender's system.
    net.default_route_nowhere("inet")
    homes = ["1"] if case == "one-house" else ["1", "2"]
    for i, home in enumerate(homes):
        router = f"r{home}"
        net.namespace(router)
        wan = net.plug(router, "inet", f"198.51.100.{i + 1}/24")
        net.bridge(router, f"10.{home}.0.1/24")
        net.nat(router, wan, per_destination=(case == "relayed" and home == "2"))
    players = []
    for j, name in enumerate(("host", "join")):
        home = homes[min(j, len(homes) - 1)]
        space = f"p{j}"
        net.namespace(space)
        net.plug(space, f"r{home}", f"10.{home}.0.{j + 2}/24", gateway=f"10.{home}.0.1")
        players.append(space)
    return players


def tarv_args(folder, side, script=True):
    args = ["--headless", "--passes", str(PASSES), "--events", os.path.join(folder, side + ".log")]
    if script:
        args += ["--input", os.path.join(folder, side + ".txt")]
    return args


def one_case(tarv, rendezvous, top, case):
    folder = os.path.join(top, case)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, text in (("host", HOST_SCRIPT), ("join", JOIN_SCRIPT)):
        with open(os.path.join(folder, name + ".txt"), "w") as f:
            f.write(text)
    with Net(TAG) as net:
        host_ns, join_ns = build(net, case, folder)
        server = net.start("inet", [rendezvous, os.path.join(folder, "rendezvous")], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
        served = Reader(server.stdout)
        if not served.wait_for(r"^rendezvous: broker on port", 10):
            expect(False, f"{case}: the rendezvous started ({served.text().strip()})")
            return
        time.sleep(0.5)  # the relay's sockets
        with open(os.path.join(folder, "rendezvous", "turn-secret")) as f:
            env = dict(os.environ, TARV_TURN_SECRET=f.read().strip())
        place = ["--rendezvous", SERVER, "--turn", SERVER]
        host = net.start(host_ns, [tarv, *tarv_args(folder, "host"), "--host", "47474", *place],
                         stderr=subprocess.PIPE, text=True, env=env)
        host_err = Reader(host.stderr)
        line = host_err.wait_for(r"^code: ", 10)
        if not line:
            expect(False, f"{case}: the host printed its code ({host_err.text().strip()})")
            return
        code = line.split()[1]
        if case == "direct":
            # A code no host has: one line saying so, status 1, within the wait.
            other = ("C" if code[0] != "C" else "D") + code[1:]
            wrong = net.ns(join_ns, tarv, "--headless", "--join", other, "--rendezvous", SERVER, check=False,
                           timeout=20)
            expect(wrong.returncode == 1 and f"no game has the code {other}" in wrong.stderr,
                   f"{case}: a wrong code is told so ({wrong.returncode}: {wrong.stderr.strip()})")
        started = time.monotonic()
        join = net.start(join_ns, [tarv, *tarv_args(folder, "join"), "--join", code.lower(), "--rendezvous",
                                   SERVER], stderr=subprocess.PIPE, text=True)
        join_err = Reader(join.stderr)
        view = None
        if case == "direct":
            # A viewer by the code; then the broker goes, the match goes on.
            if join_err.wait_for(r"online with", 10):
                view = net.start(join_ns, [tarv, "--headless", "--events", os.path.join(folder, "view.log"),
                                           "--watch", code, "--rendezvous", SERVER], stderr=subprocess.PIPE,
                                 text=True)
                view_err = Reader(view.stderr)
                view_err.wait_for(r"watch", 10)
                server.terminate()
        for p in (join, host) + ((view,) if view else ()):
            try:
                p.wait(timeout=max(1, SECONDS - (time.monotonic() - started)))
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        herr, jerr = host_err.text(), join_err.text()
        for who, text in (("host", herr), ("join", jerr)):
            for l in text.splitlines():
                if "reach" in l or "online with" in l or "rendezvous" in l:
                    print(f"      {case} {who}: {l}")
        expect(join.returncode == 0 and host.returncode == 0,
               f"{case}: both sides played the match to its end ({host.returncode}, {join.returncode})")
        if join.returncode != 0:
            print(jerr)
        want = "through the relay" if case == "relayed" else "directly"
        expect(re.search(rf"reached the host of the code {want}", jerr) is not None,
               f"{case}: the joiner says it reached the host {want}")
        expect(re.search(rf"a joiner by the code reached this host {want}", herr) is not None,
               f"{case}: the host says the joiner reached it {want}")
        delay = re.search(r"input delay (\d+)", herr)
        host_log = open(os.path.join(folder, "host.log")).read() if os.path.exists(os.path.join(folder, "host.log")) else ""
        join_log = open(os.path.join(folder, "join.log")).read() if os.path.exists(os.path.join(folder, "join.log")) else ""
        expect(host_log != "" and host_log == join_log, f"{case}: the host's events log is the joiner's")
        if delay:
            with open(os.path.join(folder, "merged.txt"), "w") as f:
                f.write(merged_script(int(delay.group(1))))
            subprocess.run([tarv, *tarv_args(folder, "merged")], capture_output=True, timeout=60)
            merged = open(os.path.join(folder, "merged.log")).read()
            expect("mod-start" in merged and merged == host_log, f"{case}: that log is one run of the scripts merged")
        else:
            expect(False, f"{case}: the host named its input delay")
        if case == "one-house":
            # The host's notice went with it: no retained message is left.
            left = net.ns("inet", "mosquitto_sub", "-h", SERVER, "-t", "tarv/#", "--retained-only", "-W", "1",
                          "-F", "%t", check=False, timeout=10)
            expect(left.stdout.strip() == "", f"{case}: the host that ended left no notice on the broker "
                                              f"({left.stdout.strip()[:80]})")
        if view:
            vlog = open(os.path.join(folder, "view.log")).read() if os.path.exists(os.path.join(folder, "view.log")) else ""
            expect(view.returncode == 0 and vlog == host_log,
                   f"{case}: the viewer by the code saw the match whole, the broker gone mid-match ({view.returncode})")


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    tarv, rendezvous, top = sys.argv[1], sys.argv[2], sys.argv[3]
    cases = sys.argv[4:] or ["direct", "relayed", "one-house"]
    if not can_make_namespaces(TAG):
        print("skipped: network namespaces need root")
        return SKIP
    if not shutil.which("mosquitto", path="/usr/sbin:/usr/bin") or not shutil.which("turnserver", path="/usr/bin"):
        print("skipped: mosquitto and coturn are not installed (tools/install-deps)")
        return SKIP
    for case in cases:
        one_case(tarv, rendezvous, top, case)
    if failures:
        print(f"{len(failures)} failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
