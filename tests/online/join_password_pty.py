#!/usr/bin/env python3
"""Joining by a link whose host wants a password, with none given, on a
terminal as a friend would: the joiner asks for it there, does not show it
as it is typed, and joins with it; with a wrong one it is told so. Without a
terminal, it says to give --password and ends as a bad option does.

Usage: join_password_pty.py TARV WORKDIR     (on 127.0.0.1 only)
"""
import os
import pty
import re
import select
import socket
import subprocess
import sys
import time

failures = []


def expect(cond, what):
    print(("ok:   " if cond else "FAIL: ") + what, flush=True)
    if not cond:
        failures.append(what)


def free_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def host(tarv, workdir, name):
    err = os.path.join(workdir, name + ".err")
    proc = subprocess.Popen([tarv, "--headless", "--passes", "60", "--host", "127.0.0.1:%d" % free_port(),
                             "--password", "open sesame"], stdout=subprocess.DEVNULL, stderr=open(err, "w"),
                            stdin=subprocess.DEVNULL, start_new_session=True)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        m = re.search(r"^tarv: link: (\S+)$", open(err).read(), re.M)
        if m:
            return proc, m.group(1)
        time.sleep(0.05)
    proc.kill()
    raise AssertionError("the host printed no link")


def on_terminal(tarv, link, typed):
    """The joiner on a terminal of its own: all it wrote there, and its status."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(tarv, [tarv, "--headless", "--passes", "60", "--join", link])
    out = b""
    sent = False
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if not sent and b"wants a password: " in out:
            os.write(fd, typed.encode() + b"\n")
            sent = True
        if not select.select([fd], [], [], 0.2)[0]:
            continue
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return out.decode(errors="replace"), os.waitstatus_to_exitcode(status)


def main():
    tarv, workdir = os.path.abspath(sys.argv[1]), sys.argv[2]
    os.makedirs(workdir, exist_ok=True)
    h, link = host(tarv, workdir, "host")
    expect("&pw=1" in link and "sesame" not in link, "the link says the host wants a password, and holds none")
    said, status = on_terminal(tarv, link, "open sesame")
    expect("tarv: the host wants a password: " in said, "the joiner asks on the terminal")
    expect("sesame" not in said, "what is typed is not shown")
    expect(status == 0 and "online with 127.0.0.1:" in said, "and joins with it (%d): %r" % (status, said[-200:]))
    expect(h.wait(timeout=30) == 0, "the host's session ends cleanly")

    h, link = host(tarv, workdir, "host2")
    said, status = on_terminal(tarv, link, "open sesamE")
    expect(status == 1 and "password" in said.splitlines()[-1], "a wrong one is told so (%d): %r" % (status, said[-200:]))
    h.kill()
    h.wait()

    # No terminal at all: nothing to ask on.
    r = subprocess.run([tarv, "--headless", "--join", link], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                       timeout=30, start_new_session=True)
    expect(r.returncode == 2 and r.stderr == "tarv: --join: the link says the host wants a password, and there is no "
           "terminal to ask for it on: give --password or TARV_PASSWORD\n", "no terminal: said, as a bad option: %r" % r.stderr)
    if failures:
        print("%d failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
