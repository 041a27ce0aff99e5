#!/usr/bin/env python3
"""Port mapping against Debian's miniupnpd, in network namespaces this test
makes and removes: a home network behind a router that does NAT (nftables),
and the other player outside. The host maps its port (NAT-PMP, UPnP IGD, or
whichever answers), the player outside reaches it through the mapped port,
and after a signal the mapping is gone. Without a router, or with one that
does not answer, the host says so in one line, within a bounded time.

Last, the real program: a headless host at home (on every address, so it
maps its port) and a headless joiner outside, which reaches it through the
mapped port and plays a session to its end; then the mapping is gone.

Usage: port_mapping_netns.py PROBE TARV    (PROBE: the port_mapping_probe program)

Needs root (ip netns); without it, says so in one line and ends with 77,
which ctest counts as skipped. No packet leaves the namespaces: they are
linked only to each other, and the "outside" addresses are theirs alone.
"""
import os
import queue
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
TAG = f"t19{os.getpid() % 100000}"
HOME, ROUTER, OUTSIDE = f"{TAG}h", f"{TAG}r", f"{TAG}o"
# Interface names, at most 15 characters.
HOME_IF, LAN_IF, WAN_IF, OUT_IF = f"{TAG}h0", f"{TAG}r0", f"{TAG}r1", f"{TAG}o0"
LAN_HOST, LAN_ROUTER = "10.19.1.2", "10.19.1.1"
# The router's outside address must look public to miniupnpd, which refuses
# to map on a private or documentation address; it exists only here.
WAN_ROUTER, WAN_PLAYER = "192.0.3.1", "192.0.3.2"
PORT = 47474

failures = []


def run(*args, check=True, **kw):
    return subprocess.run(list(args), check=check, capture_output=True, text=True, **kw)


def ns(name, *args, **kw):
    return run("ip", "netns", "exec", name, *args, **kw)


def can_make_namespaces():
    if os.geteuid() != 0:
        return False
    probe = f"{TAG}p"
    made = run("ip", "netns", "add", probe, check=False).returncode == 0
    if made:
        run("ip", "netns", "del", probe, check=False)
    return made


def expect(cond, what):
    print(("ok:   " if cond else "FAIL: ") + what, flush=True)
    if not cond:
        failures.append(what)


NFT_RULES = f"""
table inet filter {{
  chain miniupnpd {{
  }}
  chain prerouting_miniupnpd {{
  }}
  chain postrouting_miniupnpd {{
  }}
  chain forward {{
    type filter hook forward priority 0; policy drop;
    ct state established,related accept
    iifname "{LAN_IF}" accept
    jump miniupnpd
  }}
  chain prerouting {{
    type nat hook prerouting priority -100; policy accept;
    jump prerouting_miniupnpd
  }}
  chain postrouting {{
    type nat hook postrouting priority 100; policy accept;
    jump postrouting_miniupnpd
    oifname "{WAN_IF}" masquerade
  }}
}}
"""


def make_network():
    for name in (HOME, ROUTER, OUTSIDE):
        run("ip", "netns", "add", name)
        ns(name, "ip", "link", "set", "lo", "up")
    run("ip", "link", "add", HOME_IF, "netns", HOME, "type", "veth", "peer", "name", LAN_IF, "netns", ROUTER)
    run("ip", "link", "add", WAN_IF, "netns", ROUTER, "type", "veth", "peer", "name", OUT_IF, "netns", OUTSIDE)
    for name, dev, addr in ((HOME, HOME_IF, LAN_HOST), (ROUTER, LAN_IF, LAN_ROUTER),
                            (ROUTER, WAN_IF, WAN_ROUTER), (OUTSIDE, OUT_IF, WAN_PLAYER)):
        ns(name, "ip", "addr", "add", addr + "/24", "dev", dev)
        ns(name, "ip", "link", "set", dev, "up")
    ns(HOME, "ip", "route", "add", "default", "via", LAN_ROUTER)
    ns(ROUTER, "sysctl", "-qw", "net.ipv4.ip_forward=1")
    ns(ROUTER, "nft", "-f", "-", input=NFT_RULES)


def remove_network():
    for name in (HOME, ROUTER, OUTSIDE):
        run("ip", "netns", "del", name, check=False)


def start_router(work):
    conf = os.path.join(work, "miniupnpd.conf")
    with open(conf, "w") as f:
        f.write(f"""ext_ifname={WAN_IF}
listening_ip={LAN_IF}
enable_natpmp=yes
enable_upnp=yes
secure_mode=yes
system_uptime=yes
lease_file={work}/leases
uuid=3f2a1d5e-19a0-4c3b-9d1e-000000000019
upnp_table_name=filter
upnp_nat_table_name=filter
upnp_forward_chain=miniupnpd
upnp_nat_chain=prerouting_miniupnpd
upnp_nat_postrouting_chain=postrouting_miniupnpd
allow 1024-65535 10.19.1.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
""")
    log = open(os.path.join(work, "miniupnpd.log"), "w")
    proc = subprocess.Popen(["ip", "netns", "exec", ROUTER, shutil.which("miniupnpd") or "/usr/sbin/miniupnpd",
                             "-d", "-f", conf, "-P", os.path.join(work, "miniupnpd.pid")],
                            stdout=log, stderr=subprocess.STDOUT)
    # Ready when it listens for NAT-PMP.
    for _ in range(50):
        if "Listening for NAT-PMP" in open(log.name).read():
            break
        time.sleep(0.1)
    return proc, log.name


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def reaches(address, port, tries=5):
    """Whether a datagram from the player outside to address:port is answered."""
    code = f"""
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(0.4)
for i in range({tries}):
    s.sendto(b"hello %d" % i, ("{address}", {port}))
    try:
        data, _ = s.recvfrom(100)
        if data.startswith(b"echo:hello"):
            sys.exit(0)
    except socket.timeout:
        pass
sys.exit(1)
"""
    return ns(OUTSIDE, sys.executable, "-c", code, check=False).returncode == 0


def mapping_rules():
    return ns(ROUTER, "nft", "list", "chain", "inet", "filter", "prerouting_miniupnpd").stdout


class Probe:
    def __init__(self, probe, where, methods):
        self.proc = subprocess.Popen(["ip", "netns", "exec", where, probe, str(PORT), methods],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.lines = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def line(self, timeout):
        try:
            return self.lines.get(timeout=timeout) or ""
        except queue.Empty:
            return ""

    def end(self, signo):
        self.proc.send_signal(signo)
        try:
            self.proc.wait(timeout=8)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.reader.join(2)
        rest = []
        while not self.lines.empty():
            line = self.lines.get()
            if line is not None:
                rest.append(line)
        return self.proc.returncode, "\n".join(rest)


def mapped_case(probe, methods, method_name, signo):
    what = f"{methods}, ended by {signal.Signals(signo).name}"
    p = Probe(probe, HOME, methods)
    first, took = p.line(15), p.line(2)
    expect(first == f"mapped {method_name} {WAN_ROUTER}:{PORT}", f"{what}: maps the port: '{first}' ({took})")
    expect(f"dport {PORT}" in mapping_rules(), f"{what}: the router holds the mapping")
    expect(reaches(WAN_ROUTER, PORT), f"{what}: the player outside reaches the host through the mapped port")
    status, rest = p.end(signo)
    expect(status == 0 and rest == f"closed after signal {signo}", f"{what}: ends cleanly: {status} '{rest}'")
    expect(f"dport {PORT}" not in mapping_rules(), f"{what}: the mapping is gone from the router")


def unmapped_case(probe, where, what, within_s):
    p = Probe(probe, where, "both")
    start = time.monotonic()
    first, took = p.line(within_s + 5), p.line(2)
    elapsed = time.monotonic() - start
    expect(first.startswith("unmapped ") and "\n" not in first, f"{what}: says so in one line: '{first}' ({took})")
    expect(elapsed < within_s, f"{what}: within {within_s} s ({elapsed:.1f} s)")
    status, rest = p.end(signal.SIGTERM)
    expect(status == 0, f"{what}: goes on and ends cleanly ({status}, '{rest}')")


def program_case(tarv):
    what = "the real program"
    host = subprocess.Popen(["ip", "netns", "exec", HOME, tarv, "--headless", "--passes", "240", "--host"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    time.sleep(2)  # the router's answer; the joiner's Hellos go on for 5 s anyway
    try:
        join = ns(OUTSIDE, tarv, "--headless", "--passes", "240", "--join", f"{WAN_ROUTER}:{PORT}", check=False,
                  timeout=60)
        host_err = host.communicate(timeout=30)[1]
    except subprocess.TimeoutExpired:
        host.kill()
        host.wait()
        expect(False, f"{what}: the session ends within its time")
        return
    expect(f"the router opened the port (NAT-PMP): players outside join with --join {WAN_ROUTER}:{PORT}"
           in host_err, f"{what}: the host says the address to give: {host_err.splitlines()[:3]}")
    # The link is told again once the router has answered, with the
    # outside address first: where a friend anywhere comes in.
    links = [line[len("tarv: link: "):] for line in host_err.splitlines() if line.startswith("tarv: link: ")]
    fields = dict(f.split("=", 1) for f in links[-1].split("#", 1)[1].split("&")) if links else {}
    given = fields.get("a", "").split(",")
    expect(len(links) == 2 and given[0] == f"{WAN_ROUTER}:{PORT}" and f"{LAN_HOST}:{PORT}" in given
           and links[-1].startswith(f"http://{WAN_ROUTER}:{PORT}/#"),
           f"{what}: the last link gives the outside address first, the home one too: {given}")
    expect(join.returncode == 0 and host.returncode == 0,
           f"{what}: the joiner outside plays the session through the mapped port ({join.returncode}, "
           f"{host.returncode}): {join.stderr.strip().splitlines()[-1:]}")
    expect(f"online with {WAN_ROUTER}:{PORT}," in join.stderr, f"{what}: the joiner names the host's outside address")
    expect(f"dport {PORT}" not in mapping_rules(), f"{what}: the mapping is gone after the host's end")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    probe = os.path.abspath(sys.argv[1])
    tarv = os.path.abspath(sys.argv[2])
    if not can_make_namespaces():
        print("port mapping test skipped: cannot make network namespaces here (needs root)")
        return SKIP
    for tool in ("miniupnpd", "nft"):
        if not (shutil.which(tool) or os.path.exists(f"/usr/sbin/{tool}")):
            print(f"port mapping test: {tool} is missing (tools/install-deps installs it)")
            return 1
    work = tempfile.mkdtemp(prefix="tarv-portmap-")
    router = None
    try:
        make_network()
        router, _ = start_router(work)
        # Before any mapping the home is out of reach: what opens it below
        # is the mapping, not the namespaces' wiring.
        p = Probe(probe, HOME, "none")
        expect(p.line(5).startswith("unmapped"), "a host that asks for no mapping")
        expect(not reaches(WAN_ROUTER, PORT, tries=2), "without a mapping the host cannot be reached from outside")
        p.end(signal.SIGTERM)

        mapped_case(probe, "natpmp", "NAT-PMP", signal.SIGINT)
        mapped_case(probe, "upnp", "UPnP IGD", signal.SIGTERM)
        mapped_case(probe, "both", "NAT-PMP", signal.SIGHUP)
        program_case(tarv)

        stop(router)
        router = None
        unmapped_case(probe, HOME, "a router that answers neither", 4)
        ns(ROUTER, "nft", "add table inet silent; add chain inet silent input "
           "{ type filter hook input priority 0; udp dport { 1900, 5351 } drop; }")
        unmapped_case(probe, HOME, "a router that drops the questions", 4)
        unmapped_case(probe, OUTSIDE, "no router at all", 4)
    finally:
        if router:
            stop(router)
        remove_network()
        if failures:
            print(f"miniupnpd's log: {os.path.join(work, 'miniupnpd.log')}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    print(f"{'FAILED' if failures else 'passed'}: {len(failures)} of the checks failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
