#!/usr/bin/env python3
"""The page joins a real host as a friend does: `tarv --headless --host` in
one network namespace prints its link; in another, Debian's chromium
(tests/web/online_page.js) opens the site at that link, clicks Join and
plays its script through the data channel the page opens from the link
alone. The host's events log must be that of one headless run of both
scripts merged, and the page's its own.

  online_netns.py [--watch | --loss PERCENT | --drop | --wrong-password] TARV SITE DIR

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
# The match with a drop: long enough for 10 s of silence and the return.
DROP_PASSES, CUT_SECONDS = 2400, 25
HERE = os.path.dirname(os.path.abspath(__file__))
DRIVER = os.path.join(HERE, "online_page.js")
SERVE = os.path.join(HERE, "..", "..", "tools", "serve-web")


def read(path):
    return open(path).read() if os.path.exists(path) else ""


def session(tarv, site, folder, watch, loss, drop=False, wrong=False):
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
    host_args = ns.tarv_args(folder, "host")
    if drop:
        host_args[host_args.index("--passes") + 1] = str(DROP_PASSES)
    if wrong:
        host_args += ["--password", "the host's own"]
    host = subprocess.Popen(["ip", "netns", "exec", ns.HOST_NS, tarv, *host_args, "--host",
                             f"{ns.HOST_ADDR}:{PORT}"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, cwd=folder)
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
        how = "watch" if watch else "join-again" if drop else "join-wrong-password" if wrong else "join"
        page = subprocess.Popen(["ip", "netns", "exec", ns.PEER_NS, "node", DRIVER, url, how,
                                 os.path.join(folder, "page.log"), str(SECONDS)],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        procs.append(page)
        if drop:
            return cut_and_back(page, host, host_err, procs)
        if wrong:
            out, errors = page.communicate(timeout=SECONDS)
            print("      page: " + out.strip())
            if page.returncode != 0 or not re.search(r"^refused .*another password", out, re.M):
                return [f"the page showed no refusal of its password: {out.strip()} {errors.strip()}"]
            if host.poll() is not None:
                return ["the host ended on a wrong password"]
            return []
        player = None
        if watch:
            # The viewer first, as a friend opens the link before the match;
            # then a desktop player, over UDP.
            if not host_err.wait_for(r"\(browser\) watches", 30):
                page.kill()
                return [f"the page did not come to watch: {page.communicate()[0]} {host_err.text()}"]
            player = subprocess.Popen(["ip", "netns", "exec", ns.PEER_NS, tarv, *ns.tarv_args(folder, "join"),
                                       "--join", f"{ns.HOST_ADDR}:{PORT}"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, cwd=folder)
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


def cut_and_back(page, host, host_err, procs):
    """The page's network goes for longer than the 10 s a side waits: the
    page's run ends and says so, the host plays on with remote 2 off; the
    page joins again and the host takes it back into the match."""
    failures = []
    said = ns.Reader(page.stdout)
    if not said.wait_for(r"^shared", 30):
        return [f"the page did not begin the match: {said.text()}"]
    rules = ("table inet tarvcut {\n chain out {\n  type filter hook output priority 0; policy accept;\n"
             "  meta l4proto udp drop\n }\n}\n")
    for space in (ns.HOST_NS, ns.PEER_NS):
        ns.run("ip", "netns", "exec", space, "nft", "-f", "-", input=rules)
    dropped = said.wait_for(r"^dropped", CUT_SECONDS)
    for space in (ns.HOST_NS, ns.PEER_NS):
        ns.run("ip", "netns", "exec", space, "nft", "delete", "table", "inet", "tarvcut")
    if not dropped or "no word from the host" not in dropped:
        return [f"the page did not say the host was gone: {said.text()}"]
    if not host_err.wait_for(r"switched off from pass", 5):
        failures.append("the host did not switch remote 2 off")
    if not host_err.wait_for(r"comes back as the other player", 30):
        return failures + [f"the page did not come back: {said.text()} {host_err.text()}"]
    try:
        page.wait(timeout=SECONDS)
        host.wait(timeout=30)
    except subprocess.TimeoutExpired:
        return failures + [f"the run did not end: {said.text()}"]
    for l in said.text().splitlines():
        print(f"      page: {l}")
    for l in host_err.text().splitlines():
        if "online" in l or "back" in l or "switched" in l:
            print(f"      host: {l}")
    if page.returncode != 0:
        failures.append(f"the page ended with {page.returncode}")
    if host.returncode != 0:
        failures.append(f"the host ended with {host.returncode}")
    if not re.search(rf"tarv: online session: {DROP_PASSES} passes", host_err.text()):
        failures.append("the host did not close the session")
    return failures


def main():
    args, watch, loss, drop, wrong = sys.argv[1:], False, 0, False, False
    while args and args[0].startswith("--"):
        if args[0] == "--watch":
            watch, args = True, args[1:]
        elif args[0] == "--drop":
            drop, args = True, args[1:]
        elif args[0] == "--wrong-password":
            wrong, args = True, args[1:]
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
        failures = session(tarv, site, folder, watch, loss, drop, wrong)
    finally:
        ns.remove_link()
    for f in failures:
        print(f"FAIL: {f}")
    if not failures:
        if wrong:
            print("ok:   a wrong password was refused in the page, Join offered again, the host waiting on")
        else:
            what = "watched" if watch else "came back into" if drop else "played"
            merged = "" if drop else ", every log that of the scripts merged"
            print(f"ok:   the page {what} a whole match through its channel"
                  f"{f' at {loss}% loss each way' if loss else ''}{merged}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
