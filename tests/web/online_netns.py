#!/usr/bin/env python3
"""The page joins a real host as a friend does: `tarv --headless --host` in
one network namespace prints its link; in another, Debian's chromium
(tests/web/online_page.js) opens the site at that link, clicks Join and
plays its script through the data channel the page opens from the link
alone. The host's events log must be that of one headless run of both
scripts merged, and the page's its own.

  online_netns.py [--watch] [--loss PERCENT] TARV SITE DIR

--watch: the page watches instead, a desktop (`tarv --headless --join`
over UDP, in the page's namespace) plays; the page's log must be the
host's. --loss: tc netem drops that share of the packets each way on the
veth. SITE is tools/build-web's output; DIR the test's own folder (the
site is copied there with the page's script beside it).

Needs root (ip netns); without it, says so and ends with 77 (skipped). The
namespaces (a /30 of 10.0.0.0/8) exist only for the test.
"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "online"))
import browser_live_netns as ns  # noqa: E402  the namespaces, the scripts, the merged reference

SKIP = 77
PORT, SITE_PORT = 47474, 47700
SECONDS = 90
HERE = os.path.dirname(os.path.abspath(__file__))
DRIVER = os.path.join(HERE, "online_page.js")
SERVE = os.path.join(HERE, "..", "..", "tools", "serve-web")


def read(path):
    return open(path).read() if os.path.exists(path) else ""


def session(tarv, site, folder, watch, loss):
    failures = []
    page_site = os.path.join(folder, "site")
    shutil.copytree(site, page_site)
    with open(os.path.join(folder, "host.txt"), "w") as f:
        f.write(ns.HOST_SCRIPT)
    with open(os.path.join(folder, "join.txt"), "w") as f:
        f.write(ns.JOIN_SCRIPT)
    shutil.copy(os.path.join(folder, "join.txt"), os.path.join(page_site, "join.txt"))
    if loss:
        # Each namespace drops that share of the UDP it sends on the veth
        # (nftables' random numbers: this kernel may lack tc's netem).
        for dev, space in ((ns.HOST_IF, ns.HOST_NS), (ns.PEER_IF, ns.PEER_NS)):
            rules = ("table inet tarvloss {\n chain out {\n  type filter hook output priority 0; policy accept;\n"
                     f'  oifname "{dev}" meta l4proto udp numgen random mod 100 < {loss} drop\n }}\n}}\n')
            ns.run("ip", "netns", "exec", space, "nft", "-f", "-", input=rules)
    host = subprocess.Popen(["ip", "netns", "exec", ns.HOST_NS, tarv, *ns.tarv_args(folder, "host"), "--host",
                             f"{ns.HOST_ADDR}:{PORT}"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    host_err = ns.Reader(host.stderr)
    procs = [host]
    try:
        line = host_err.wait_for(r"tarv: link: ", 10)
        m = line and re.search(r"tarv: link: \S*#(\S+)", line)
        if not m:
            return [f"the host printed no link: {host_err.text()}"]
        server = subprocess.Popen(["ip", "netns", "exec", ns.PEER_NS, "python3",
                                   SERVE,
                                   page_site, str(SITE_PORT)],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        procs.append(server)
        server.stdout.readline()
        url = f"http://127.0.0.1:{SITE_PORT}/" + ("" if watch else "?input=join.txt") + "#" + m.group(1)
        page = subprocess.Popen(["ip", "netns", "exec", ns.PEER_NS, "node", DRIVER, url,
                                 "watch" if watch else "join", os.path.join(folder, "page.log"), str(SECONDS)],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        procs.append(page)
        player = None
        if watch:
            # The viewer first, as a friend opens the link before the match;
            # then a desktop player, over UDP.
            if not host_err.wait_for(r"\(browser\) watches", 30):
                page.kill()
                return [f"the page did not come to watch: {page.communicate()[0]} {host_err.text()}"]
            player = subprocess.Popen(["ip", "netns", "exec", ns.PEER_NS, tarv, *ns.tarv_args(folder, "join"),
                                       "--join", f"{ns.HOST_ADDR}:{PORT}"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            procs.append(player)
        try:
            page_out, page_errors = page.communicate(timeout=SECONDS + 30)
        except subprocess.TimeoutExpired:
            page.kill()
            page_out, page_errors = page.communicate()
        for l in page_out.splitlines():
            print(f"      page: {l}")
        if page.returncode != 0:
            failures.append(f"the page ended with {page.returncode}: {page_out.strip()} {page_errors.strip()}")
        if player is not None:
            try:
                player.wait(timeout=30)
            except subprocess.TimeoutExpired:
                failures.append("the desktop player did not end")
        try:
            host.wait(timeout=30)
        except subprocess.TimeoutExpired:
            failures.append("the host did not end after the page")
        if host.returncode not in (0, None):
            failures.append(f"the host ended with {host.returncode}")
        err = host_err.text()
        for l in err.splitlines():
            if "online" in l or "watch" in l or "went apart" in l or host.returncode:
                print(f"      host: {l}")
        browser = rf"{re.escape(ns.PEER_ADDR)}:\d+ \(browser\)"
        if not watch and not re.search(rf"online with {browser}", err):
            failures.append("the host's player was not the page")
        if watch and not re.search(rf"{browser} watches", err):
            failures.append("the host's viewer was not the page")
        if not re.search(rf"tarv: online session: {ns.PASSES} passes", err):
            failures.append("the host did not close the session")
        host_log = read(os.path.join(folder, "host.log"))
        page_log = read(os.path.join(folder, "page.log"))
        if not host_log or page_log != host_log:
            failures.append("the page's events log is not the host's")
        delay = re.search(r"input delay (\d+)", err)
        if not delay:
            return failures + ["the host named no input delay"]
        with open(os.path.join(folder, "merged.txt"), "w") as f:
            f.write(ns.merged_script(int(delay.group(1))))
        ref = ns.run(tarv, *ns.tarv_args(folder, "merged"), check=False)
        merged_log = read(os.path.join(folder, "merged.log")) if ref.returncode == 0 else ""
        if "mod-start" not in merged_log:
            failures.append(f"the merged run played no game: {ref.stderr.strip()}")
        if host_log != merged_log:
            failures.append("the host's events log is not that of the scripts merged")
        return failures
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
                p.wait()


def main():
    args, watch, loss = sys.argv[1:], False, 0
    while args and args[0].startswith("--"):
        if args[0] == "--watch":
            watch, args = True, args[1:]
        elif args[0] == "--loss" and len(args) > 1 and args[1].isdigit():
            loss, args = int(args[1]), args[2:]
        else:
            break
    if len(args) != 3:
        print(__doc__)
        return 2
    tarv, site, folder = args
    if not ns.can_make_namespaces():
        print("skipped: making network namespaces needs root")
        return SKIP
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    try:
        ns.make_link()
        failures = session(tarv, site, folder, watch, loss)
    finally:
        ns.remove_link()
    for f in failures:
        print(f"FAIL: {f}")
    if not failures:
        what = "watched" if watch else "played"
        print(f"ok:   the page {what} a whole match through its channel"
              f"{f' at {loss}% loss each way' if loss else ''}, every log that of the scripts merged")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
