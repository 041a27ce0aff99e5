#!/usr/bin/env python3
"""The host's web server, ICE and the broker live in a module (tarv-net.so)
that the program loads only when a host serves its page or a run meets by a
code: a headless run loads none of their libraries, and without a module
that fits (none, broken, of another version) a host says so in one line and
plays on without its page, and --rendezvous is refused by name.

Usage: net_module_check.py TARV OTHER_VERSION_MODULE WORKDIR
"""
import os
import shutil
import socket
import subprocess
import sys
import time
import urllib.request

# What the network's libraries bring: none may be in the program's own
# closure, nor the shared C++ library (ICU's), nor the QR code's library
# (the window module's).
NET_LIBRARIES = ("libnice", "libglib-2.0", "libgio-2.0", "libgobject-2.0", "libgupnp", "libsoup", "libicu",
                 "libkrb5", "libmosquitto", "libmicrohttpd", "libgnutls", "libqrencode", "libstdc++")

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, flush=True)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=60, **kwargs)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def host(tarv, work, name, env):
    """A headless host on a free port of 127.0.0.1, until it prints its link:
    what it said about the page, and the page's answer on its TCP port."""
    port = free_port()
    err_path = os.path.join(work, name + ".err")
    with open(err_path, "w") as err:
        proc = subprocess.Popen([tarv, "--headless", "--passes", "600", "--host", "127.0.0.1:%d" % port],
                                stdout=subprocess.DEVNULL, stderr=err, env=env, cwd=work)
    said = ""
    deadline = time.monotonic() + 10
    while "tarv: link:" not in said and time.monotonic() < deadline and proc.poll() is None:
        time.sleep(0.05)
        said = open(err_path).read()
    page = None
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=3) as reply:
            page = reply.read().decode(errors="replace")
    except OSError:
        pass
    alive = proc.poll() is None
    proc.kill()
    proc.wait(timeout=10)
    return said, page, alive


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    tarv, other, work = sys.argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    module = os.path.join(os.path.dirname(tarv), "tarv-net.so")
    site = os.path.join(work, "site")
    os.makedirs(site)
    with open(os.path.join(site, "index.html"), "w") as f:
        f.write("<!doctype html><title>TARV</title>the page of this test\n")
    env = dict(os.environ, TARV_SITE_DIR=site)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)

    closure = run(["ldd", tarv]).stdout
    # A sanitizer build links the shared C++ library itself, by name.
    own_cxx = "libstdc++" in run(["readelf", "-d", tarv]).stdout
    brought = [lib for lib in NET_LIBRARIES if (lib + "." in closure or lib + "-" in closure)
               and not (own_cxx and lib == "libstdc++")]
    if brought:
        fail("the program itself loads %s" % ", ".join(brought))
    in_module = run(["ldd", module]).stdout
    missing = [lib for lib in ("libmicrohttpd", "libnice", "libmosquitto") if lib + "." not in in_module]
    if missing:
        fail("the network module %s does not load %s" % (module, ", ".join(missing)))

    # A headless run opens no network module.
    traced = run([tarv, "--headless", "--passes", "3"], env=dict(env, LD_DEBUG="files"), cwd=work)
    if traced.returncode != 0:
        fail("a headless run gave status %d: %s" % (traced.returncode, traced.stderr[-400:]))
    if any("file=" in line and "tarv-net" in line for line in traced.stderr.splitlines()):
        fail("a headless run loaded the network module")

    # Beside the program, a host serves its page from the module.
    said, page, alive = host(tarv, work, "beside", env)
    if "tarv: serving the page from" not in said or not page or "the page of this test" not in page or not alive:
        fail("a host beside the module: page %r, alive %s, said %r" % (page and page[:60], alive, said[-400:]))

    # In the install's private library folder, one up from bin/, too.
    lib = os.path.join(work, "prefix", "lib", "games", "tarv")
    os.makedirs(lib)
    os.makedirs(os.path.join(work, "prefix", "bin"))
    shutil.copy2(tarv, os.path.join(work, "prefix", "bin", "tarv"))
    shutil.copy2(module, lib)
    said, page, alive = host(os.path.join(work, "prefix", "bin", "tarv"), work, "installed", env)
    if not page or "the page of this test" not in page or not alive:
        fail("from bin/ with the module in lib/games/tarv: page %r, said %r" % (page and page[:60], said[-400:]))

    # Alone, with a file of that name that is no shared object, with a
    # module of another version: the host names the fault in one line,
    # serves no page, and waits on for its players; --rendezvous is refused.
    alone = os.path.join(work, "alone")
    os.makedirs(alone)
    lone = os.path.join(alone, "tarv")
    shutil.copy2(tarv, lone)
    placed = os.path.join(alone, "tarv-net.so")
    cases = [
        ("missing", None, "the network module tarv-net.so is in neither %s nor " % alone),
        ("broken", "text", "cannot load the network module: %s" % placed),
        ("stale", other, "the network module %s is of tarv 0.0.1, not of this tarv" % placed),
    ]
    for name, content, told in cases:
        if os.path.exists(placed):
            os.remove(placed)
        if content == "text":
            with open(placed, "w") as f:
                f.write("not a module\n")
        elif content:
            shutil.copy2(content, placed)
        said, page, alive = host(lone, work, name, env)
        lines = [line for line in said.splitlines() if "network module" in line]
        if (len(lines) != 1 or told not in lines[0] or "so the link leads a browser nowhere" not in lines[0]
                or page is not None or not alive or "tarv: link:" not in said):
            fail("a host with the module %s: page %r, alive %s, said %r" % (name, page, alive, said[-400:]))
        code = run([lone, "--headless", "--passes", "3", "--host", "127.0.0.1:%d" % free_port(),
                    "--rendezvous", "127.0.0.1:1"], env=env, cwd=alone)
        if code.returncode != 1 or "--rendezvous: " + told not in code.stderr:
            fail("--rendezvous with the module %s: status %d, said %r" % (name, code.returncode, code.stderr))

    if failures:
        sys.exit(1)
    print("network module: loaded only to serve the page or meet by a code, found beside the program or in "
          "lib/games/tarv, and named when missing, broken or of another version while the host plays on")


if __name__ == "__main__":
    main()
