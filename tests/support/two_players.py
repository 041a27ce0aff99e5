"""What the two-player session tests share: the scripts the host and the
joiner play, the one headless script that must give the same game, and a
process's standard error read on a thread."""
import re
import threading
import time

HOST_SCRIPT = ("10 1 A\n12 1 -\n20 1 DOWN\n22 1 -\n30 1 A\n31 1 -\n60 1 UP\n110 1 -\n150 1 DOWN\n230 1 -\n"
               "231 1 UP\n232 1 DOWN\n233 1 UP\n300 1 -\n")
JOIN_SCRIPT = "0 2 -\n40 2 DOWN\n120 2 -\n121 2 UP\n122 2 -\n123 2 UP\n200 2 DOWN\n280 2 -\n"


def merged_script(delay):
    """The one script that gives the same game headless: remote 2 on from
    the start, each player's lines as late as the input delay makes them."""
    lines = []
    for script, remote in ((HOST_SCRIPT, "1"), (JOIN_SCRIPT, "2")):
        for line in script.splitlines():
            p, r, state = line.split()
            if r == remote:
                lines.append((int(p) + delay, r, state))
    lines.sort(key=lambda l: l[0])  # stable: the host's first at one pass
    return "0 2 connect\n" + "".join(f"{p} {r} {s}\n" for p, r, s in lines)


class Reader:
    """A process's standard error, read on a thread so that it never blocks."""

    def __init__(self, stream):
        self.lines, self.cond = [], threading.Condition()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            with self.cond:
                self.lines.append(line)
                self.cond.notify_all()
        with self.cond:
            self.lines.append(None)
            self.cond.notify_all()

    def wait_for(self, pattern, seconds):
        end = time.monotonic() + seconds
        with self.cond:
            while True:
                for line in self.lines:
                    if line is not None and re.search(pattern, line):
                        return line
                if None in self.lines or time.monotonic() >= end:
                    return None
                self.cond.wait(max(0.0, end - time.monotonic()))

    def text(self):
        with self.cond:
            return "".join(l for l in self.lines if l is not None)
