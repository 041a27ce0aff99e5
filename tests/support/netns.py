"""Network namespaces for the online tests: homes behind routers that do NAT
(nftables), and an "internet" between them, all made here and removed at the
end whatever happened. No packet leaves them: they are linked only to each
other, and their addresses (documentation and private ranges) are theirs.

    with Net("tr") as net:
        net.namespace("inet")
        net.lan("inet", "198.51.100.254/24")  # a bridge in the namespace
        net.plug("r1", "inet", "198.51.100.1/24")
        net.nat("r1", wan="...", per_destination=False)
        net.run("h1", "tarv", ...)

Loops here are bounded; every process started in a namespace is ended
when the Net is left.
"""
import os
import subprocess


def run(*args, check=True, **kw):
    return subprocess.run(list(args), check=check, capture_output=True, text=True, **kw)


def can_make_namespaces(tag):
    if os.geteuid() != 0:
        return False
    probe = f"{tag}probe"
    made = run("ip", "netns", "add", probe, check=False).returncode == 0
    if made:
        run("ip", "netns", "del", probe, check=False)
    return made


class Net:
    def __init__(self, tag):
        # Names are the tag and a short word: interfaces have 15 characters at most.
        self.tag = tag
        self.spaces = []
        self.procs = []
        self.links = 0

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def name(self, space):
        return f"{self.tag}{space}"

    def namespace(self, space):
        full = self.name(space)
        run("ip", "netns", "add", full)
        self.spaces.append(full)
        self.ns(space, "ip", "link", "set", "lo", "up")
        # IPv4 alone: the cases are about IPv4 NATs, and a link-local IPv6
        # address would be one more path than the case means.
        self.ns(space, "sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=1")
        self.ns(space, "sysctl", "-qw", "net.ipv6.conf.default.disable_ipv6=1")
        return full

    def ns(self, space, *args, check=True, **kw):
        return run("ip", "netns", "exec", self.name(space), *args, check=check, **kw)

    def bridge(self, space, address):
        """A switch in the namespace, with this address of its own."""
        self.ns(space, "ip", "link", "add", "br0", "type", "bridge")
        self.ns(space, "ip", "addr", "add", address, "dev", "br0")
        self.ns(space, "ip", "link", "set", "br0", "up")

    def default_route_nowhere(self, space):
        """A default route into a cable whose other end, in the same
        namespace, forwards nothing: datagrams to addresses not here are
        sent, and go nowhere."""
        self.ns(space, "ip", "link", "add", "void0", "type", "veth", "peer", "name", "void1")
        for end in ("void0", "void1"):
            self.ns(space, "ip", "link", "set", end, "up")
        self.ns(space, "ip", "route", "add", "default", "via", "192.0.2.1", "dev", "void0", "onlink")
        self.ns(space, "ip", "neigh", "add", "192.0.2.1", "lladdr", "02:00:00:00:00:01", "dev", "void0", "nud",
                "permanent")

    def plug(self, space, into, address, gateway=None):
        """A cable from `space` (its end named eN, with this address) to the
        bridge of `into`. Returns the interface's name in `space`."""
        self.links += 1
        here, there = f"{self.tag}a{self.links}", f"{self.tag}b{self.links}"
        run("ip", "link", "add", here, "netns", self.name(space), "type", "veth", "peer", "name", there, "netns",
            self.name(into))
        self.ns(into, "ip", "link", "set", there, "master", "br0")
        self.ns(into, "ip", "link", "set", there, "up")
        self.ns(space, "ip", "addr", "add", address, "dev", here)
        self.ns(space, "ip", "link", "set", here, "up")
        if gateway:
            self.ns(space, "ip", "route", "add", "default", "via", gateway)
        return here

    def nat(self, space, wan, per_destination=False):
        """The namespace routes, and hides what is behind it behind its
        address on `wan`. nftables' masquerade keeps a source's port where
        it can (one mapping whatever the destination: hole punching works);
        with `random`, every new destination gets a port drawn anew, which
        is the NAT no punching gets through. What comes unasked to the
        router's own outside address is dropped before its connection is
        kept: kept, it would take the port the player's punch then needs,
        and the router would map the player elsewhere."""
        self.ns(space, "sysctl", "-qw", "net.ipv4.ip_forward=1")
        flags = " random" if per_destination else ""
        rules = f"""
table ip nat {{
  chain postrouting {{
    type nat hook postrouting priority 100;
    oifname "{wan}" masquerade{flags}
  }}
}}
table ip filter {{
  chain input {{
    type filter hook input priority 0; policy accept;
    iifname "{wan}" ct state new drop
  }}
  chain forward {{
    type filter hook forward priority 0; policy drop;
    ct state established,related accept
    iifname != "{wan}" accept
  }}
}}
"""
        self.ns(space, "nft", "-f", "-", input=rules)

    def start(self, space, args, **kw):
        p = subprocess.Popen(["ip", "netns", "exec", self.name(space), *args], **kw)
        self.procs.append(p)
        return p

    def close(self):
        for p in self.procs:
            if p.poll() is None:
                p.terminate()
        for p in self.procs:
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        self.procs = []
        for full in reversed(self.spaces):
            run("ip", "netns", "del", full, check=False)
        self.spaces = []
