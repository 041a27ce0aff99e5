#!/usr/bin/env python3
"""Not a test: prints the figures of meeting by a code, in the namespaces of
rendezvous_netns.py (root; nothing leaves them):

  - the time from the code given to the joiner (its start) to the first
    shared pass (its "online with" line), for each case, over a few runs;
  - what the broker carried during one match, as a subscriber to every
    topic sees it: topics and sizes, and whether any address of the
    players, a credential, the code or a candidate line shows in it;
  - the relay's CPU for the match (coturn's user and system time).

Usage: rendezvous_figures.py TARV RENDEZVOUS DIR [RUNS] [CASE...]
"""
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rendezvous_netns as R  # noqa: E402
from netns import Net  # noqa: E402  (rendezvous_netns puts tests/support on the path)

HZ = os.sysconf("SC_CLK_TCK")


def cpu_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / HZ
    except OSError:
        return None


def children(pid):
    out = subprocess.run(["ps", "-o", "pid=,comm=", "--ppid", str(pid)], capture_output=True, text=True).stdout
    return {int(p): c for p, c in (l.split(None, 1) for l in out.splitlines())}


def one_run(tarv, rendezvous, top, case, capture):
    folder = os.path.join(top, case)
    os.makedirs(folder, exist_ok=True)
    for name, text in (("host", R.HOST_SCRIPT), ("join", R.JOIN_SCRIPT)):
        with open(os.path.join(folder, name + ".txt"), "w") as f:
            f.write(text)
    with Net(R.TAG) as net:
        host_ns, join_ns = R.build(net, case, folder)
        server = net.start("inet", [rendezvous, os.path.join(folder, "rendezvous")], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
        served = R.Reader(server.stdout)
        if not served.wait_for(r"^rendezvous: broker on port", 10):
            return None
        time.sleep(0.5)
        relay_pid = next((p for p, c in children(server.pid).items() if "turnserver" in c), None)
        sub = None
        if capture:
            sub = net.start("inet", ["mosquitto_sub", "-h", R.SERVER, "-t", "#", "-v", "-F", "%t %l %x"],
                            stdout=open(os.path.join(folder, "broker-capture.txt"), "w"))
            time.sleep(0.3)
        with open(os.path.join(folder, "rendezvous", "turn-secret")) as f:
            env = dict(os.environ, TARV_TURN_SECRET=f.read().strip())
        cpu_before = cpu_of(relay_pid) if relay_pid else None
        host = net.start(host_ns, [tarv, *R.tarv_args(folder, "host"), "--host", "47474", "--rendezvous", R.SERVER, "--turn",
                          R.SERVER], stderr=subprocess.PIPE, text=True, env=env)
        herr = R.Reader(host.stderr)
        line = herr.wait_for(r"^code: ", 10)
        if not line:
            return None
        code = line.split()[1]
        t0 = time.monotonic()
        join = net.start(join_ns, [tarv, *R.tarv_args(folder, "join"), "--join", code, "--rendezvous", R.SERVER],
                         stderr=subprocess.PIPE, text=True)
        jerr = R.Reader(join.stderr)
        online = jerr.wait_for(r"online with", 20)
        seconds = time.monotonic() - t0 if online else None
        for p in (join, host):
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        cpu_after = cpu_of(relay_pid) if relay_pid else None
        path = re.search(r"reached the host of the code (directly|through the relay)", jerr.text())
        result = {"seconds": seconds, "path": path.group(1) if path else "none",
                  "relay_cpu": (cpu_after - cpu_before) if cpu_before is not None and cpu_after is not None else None,
                  "code": code, "host_err": herr.text(), "join_err": jerr.text()}
        if sub:
            time.sleep(0.3)
            sub.terminate()
            sub.wait()
        return result


def show_capture(folder, result):
    path = os.path.join(folder, "broker-capture.txt")
    text = open(path).read()
    print(f"  what a subscriber to every topic of the broker saw ({path}):")
    for line in text.splitlines()[:8]:
        topic, size, payload = (line.split(" ", 2) + ["", ""])[:3]
        print(f"    {topic}  {size} bytes  {payload[:48]}...")
    raw = bytes.fromhex("".join(l.split(" ", 2)[2] for l in text.splitlines() if len(l.split(" ", 2)) == 3))
    secrets = ["10.1.0.2", "10.2.0.3", "198.51.100.1", "198.51.100.2", "candidate", "ice-ufrag", "ice-pwd",
               ":tarv", result["code"], result["code"].replace("-", "")]
    found = [s for s in secrets if s.encode() in raw]
    print(f"  in {len(raw)} bytes of payloads, in the clear: {', '.join(found) if found else 'none of'} "
          f"{'' if found else ', '.join(secrets)}")


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    tarv, rendezvous, top = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    cases = sys.argv[5:] or ["direct", "one-house", "relayed"]
    for case in cases:
        times, cpus, paths = [], [], []
        last = None
        for i in range(runs):
            r = one_run(tarv, rendezvous, top, case, capture=(i == 0))
            if not r:
                continue
            if i == 0:
                last = r
            paths.append(r["path"])
            if r["seconds"] is not None:
                times.append(r["seconds"])
            if r["relay_cpu"] is not None:
                cpus.append(r["relay_cpu"])
        if times:
            print(f"{case}: code given to the first shared pass: median {statistics.median(times):.2f} s, "
                  f"longest {max(times):.2f} s over {len(times)} runs; paths: {', '.join(paths)}")
        else:
            print(f"{case}: no run connected; paths: {', '.join(paths)}")
        if cpus:
            print(f"  the relay's CPU for the match: {statistics.median(cpus) * 1000:.0f} ms")
        if last:
            show_capture(os.path.join(top, case), last)
    return 0


if __name__ == "__main__":
    sys.exit(main())
