#!/usr/bin/env python3
"""The host's link and its page, as a friend on another machine meets them,
in two network namespaces this test makes and removes, joined by a veth:
the host's side has addresses of every kind (public-looking and private
IPv4, global and unique-local IPv6, link-local), the friend's side one of
each family on the same networks.

A headless host there prints its link: every address a friend can use,
most likely first, and none it cannot (loopback, link-local, unique-local);
the friend fetches the page from the link's own address over IPv4 and over
IPv6, and the game's code with its type; a path out of the site gets nothing.
Then, while a stranger holds 300 connections to the page open, the friend's
desktop joins by the link and plays a session to its end, and the page
loads from its other address.

Usage: host_link_netns.py TARV OUTDIR

Needs root (ip netns); without it, says so in one line and ends with 77,
which ctest counts as skipped. No packet leaves the namespaces.
"""
import os
import re
import shutil
import subprocess
import sys
import time

SKIP = 77
TAG = f"t29{os.getpid() % 100000}"
HOST, FRIEND = f"{TAG}h", f"{TAG}f"
HOST_IF, FRIEND_IF = f"{TAG}h0", f"{TAG}f0"
PORT = 47474
# Documentation ranges (RFC 5737, 3849): they exist only in these namespaces.
HOST_ADDRS = ["198.51.100.2/24", "10.29.0.2/24", "2001:db8:29::2/64", "fd29::2/64"]
FRIEND_ADDRS = ["198.51.100.3/24", "10.29.0.3/24", "2001:db8:29::3/64"]
EXPECTED = [f"198.51.100.2:{PORT}", f"[2001:db8:29::2]:{PORT}", f"10.29.0.2:{PORT}"]

failures = []


def run(*args, check=True, **kw):
    return subprocess.run(list(args), check=check, capture_output=True, text=True, **kw)


def expect(cond, what):
    print(("ok:   " if cond else "FAIL: ") + what, flush=True)
    if not cond:
        failures.append(what)


def can_make_namespaces():
    if os.geteuid() != 0:
        return False
    probe = f"{TAG}p"
    made = run("ip", "netns", "add", probe, check=False).returncode == 0
    if made:
        run("ip", "netns", "del", probe, check=False)
    return made


def fetch(url):
    """Status, Content-Type and body of a GET from the friend's side."""
    code = ("import sys, urllib.request, urllib.error\n"
            "try:\n"
            "    r = urllib.request.urlopen(sys.argv[1], timeout=5)\n"
            "    print(r.status); print(r.headers.get('Content-Type')); sys.stdout.write(r.read().decode('latin-1'))\n"
            "except urllib.error.HTTPError as e:\n"
            "    print(e.code); print(e.headers.get('Content-Type'))\n")
    out = run("ip", "netns", "exec", FRIEND, sys.executable, "-c", code, url, check=False, timeout=20)
    lines = out.stdout.split("\n", 2)
    if len(lines) < 2 or not lines[0].isdigit():
        return 0, "", out.stderr.strip()[-200:]
    return int(lines[0]), lines[1], lines[2] if len(lines) > 2 else ""


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    tarv, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if not can_make_namespaces():
        print("host link test skipped: cannot make network namespaces here (needs root)")
        return SKIP
    shutil.rmtree(out, ignore_errors=True)
    site = os.path.join(out, "site")
    os.makedirs(site)
    with open(os.path.join(site, "index.html"), "w") as f:
        f.write("<!doctype html><title>TARV here</title>")
    with open(os.path.join(site, "tarv.wasm"), "wb") as f:
        f.write(b"\0asm\1\0\0\0")
    with open(os.path.join(out, "secret.txt"), "w") as f:
        f.write("secret")
    host = None
    try:
        run("ip", "netns", "add", HOST)
        run("ip", "netns", "add", FRIEND)
        run("ip", "link", "add", HOST_IF, "netns", HOST, "type", "veth", "peer", "name", FRIEND_IF, "netns", FRIEND)
        for ns, iface, addrs in ((HOST, HOST_IF, HOST_ADDRS), (FRIEND, FRIEND_IF, FRIEND_ADDRS)):
            run("ip", "netns", "exec", ns, "ip", "link", "set", "lo", "up")
            for a in addrs:
                run("ip", "netns", "exec", ns, "ip", "addr", "add", a, "dev", iface,
                    *(["nodad"] if ":" in a else []))
            run("ip", "netns", "exec", ns, "ip", "link", "set", iface, "up")
        # The link-local IPv6 address comes with the link; wait for it, so
        # that the host has one to leave out.
        for _ in range(50):
            if "fe80:" in run("ip", "netns", "exec", HOST, "ip", "-6", "addr", "show", HOST_IF).stdout:
                break
            time.sleep(0.1)
        env = dict(os.environ, TARV_SITE_DIR=site)
        err_path = os.path.join(out, "host.err")
        with open(err_path, "w") as err:
            host = subprocess.Popen(["ip", "netns", "exec", HOST, tarv, "--headless", "--passes", "120", "--host",
                                     str(PORT)],
                                    stdout=subprocess.DEVNULL, stderr=err, env=env, cwd=out)
        link = ""
        deadline = time.monotonic() + 10
        while not link and time.monotonic() < deadline and host.poll() is None:
            time.sleep(0.1)
            m = re.search(r"^tarv: link: (\S+)$", open(err_path).read(), re.M)
            link = m.group(1) if m else ""
        expect(bool(link), f"the host prints its link: {open(err_path).read().strip().splitlines()[:6]}")
        if not link:
            return 1
        page, fragment = link.split("#", 1)
        fields = dict(f.split("=", 1) for f in fragment.split("&"))
        expect(fields.get("a", "").split(",") == EXPECTED,
               f"the link's addresses are {EXPECTED}: {fields.get('a')}")
        expect(page == f"http://{EXPECTED[0]}/", f"the page is at the first of them: {page}")
        for url in (page, f"http://{EXPECTED[1]}/", f"http://{EXPECTED[2]}/index.html"):
            status, _, body = fetch(url)
            expect(status == 200 and "TARV here" in body, f"the friend fetches {url}: {status} {body[:60]!r}")
        status, kind, _ = fetch(f"http://{EXPECTED[1]}/tarv.wasm")
        expect(status == 200 and kind == "application/wasm", f"the game's code as application/wasm: {status} {kind}")
        status, _, body = fetch(f"http://{EXPECTED[0]}/%2e%2e/secret.txt")
        expect(status == 404 and "secret" not in body, f"a path out of the site gets nothing: {status}")
        expect(host.poll() is None, "the host waits on, undisturbed by the strangers' requests")
        # A stranger on the friend's side holds 300 connections to the page
        # open, saying nothing; meanwhile the friend's desktop joins by the
        # link and plays a session to its end, and the page still loads.
        flood = subprocess.Popen(["ip", "netns", "exec", FRIEND, sys.executable, "-c",
                                  "import socket, sys, time\n"
                                  "held = []\n"
                                  "for _ in range(300):\n"
                                  "    s = socket.socket(); s.setblocking(False)\n"
                                  "    s.connect_ex((sys.argv[1], int(sys.argv[2]))); held.append(s)\n"
                                  "time.sleep(12)\n", EXPECTED[2].split(":")[0], str(PORT)])
        time.sleep(0.5)
        status, _, body = fetch(f"http://{EXPECTED[1]}/")
        expect(status == 200 and "TARV here" in body, f"the page loads during the flood, from another address: {status}")
        join = run("ip", "netns", "exec", FRIEND, tarv, "--headless", "--passes", "120", "--join", link,
                   check=False, timeout=60)
        expect(join.returncode == 0 and f"online with {EXPECTED[0]}," in join.stderr,
               f"the friend joins by the link during the flood: {join.returncode} {join.stderr.strip().splitlines()[-1:]}")
        flood.kill()
        flood.wait()
        try:
            ended = host.wait(timeout=30)
        except subprocess.TimeoutExpired:
            ended = None
        expect(ended == 0, f"the host ends its session cleanly: {ended}")
    finally:
        if host and host.poll() is None:
            host.terminate()
            try:
                host.wait(timeout=10)
            except subprocess.TimeoutExpired:
                host.kill()
                host.wait()
        for ns in (HOST, FRIEND):
            run("ip", "netns", "del", ns, check=False)
    if failures:
        print(f"{len(failures)} failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
