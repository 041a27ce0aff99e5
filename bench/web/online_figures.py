#!/usr/bin/env python3
"""Figures of the page joining a host: the link opened to the first pass
played with the host, over several runs of the namespace session of
tests/web/online_netns.py (chromium in one network namespace, the headless
host in another, a veth between them), and the site's gzipped size.

  online_figures.py TARV SITE DIR [RUNS]

Needs root for the namespaces (without it, prints the size alone). Run
with NODE_PATH naming playwright-core's folder, as the web tests do.
"""
import gzip
import os
import re
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SESSION = os.path.join(HERE, "..", "..", "tests", "web", "online_netns.py")
FIELDS = ("runtime", "asked", "opened", "shared", "from-link")


def site_size(site):
    total, parts = 0, []
    for name in sorted(os.listdir(site)):
        path = os.path.join(site, name)
        if not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            n = len(gzip.compress(f.read(), 9))
        total += n
        parts.append((n, name))
    return total, parts


def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__)
        return 2
    tarv, site, folder = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) == 5 else 5
    total, parts = site_size(site)
    print(f"site, gzipped (-9): {total / 1024:.1f} KB in all; "
          + ", ".join(f"{name} {n / 1024:.1f} KB" for n, name in sorted(parts, reverse=True)[:3]))
    if os.geteuid() != 0:
        print("joining: skipped, the network namespaces need root")
        return 0
    seen = {k: [] for k in FIELDS}
    for i in range(runs):
        r = subprocess.run([sys.executable, SESSION, tarv, site, os.path.join(folder, f"run-{i}")],
                           capture_output=True, text=True, timeout=200)
        if r.returncode != 0:
            print(f"run {i + 1}: failed\n{r.stdout}")
            continue
        for k in FIELDS:
            m = re.search(rf"page: {k} (\d+)", r.stdout)
            if m:
                seen[k].append(int(m.group(1)))
    for k in FIELDS:
        v = seen[k]
        if v:
            what = "from the link opened" if k == "from-link" else "from the click on Join"
            print(f"{k:9} {what}: median {statistics.median(v):.0f} ms, {min(v)}-{max(v)} ms ({len(v)} runs)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
