#!/usr/bin/env python3
"""Figures for replays: the size of a 5-minute match's recording, and how
much faster than real time --movie makes its video.

Usage: replay_figures.py TARV WORKDIR

The session is a script of 18,000 passes (5 minutes at 60 Hz) of "1P VS 2P":
both players turn their bars up, down or still every 15 to 30 passes (2 to 4
changes a second each). A match between two such players is over in under a
minute, so every 10 seconds player 1 goes from the title menu back into a
match (Up three times to "New game", A, Up twice and Down to "1P VS 2P", A);
within a match those presses only nudge a bar. So the movie is of play, not
of a waiting menu, which would encode far faster. Recording its headless run
gives the recording a person's session of that kind would make; the movie is
then made from the recording.
"""
import os
import random
import resource
import subprocess
import sys
import time

PASSES = 18000


# Player 1's way from the title menu into "1P VS 2P", one press every other
# pass, wherever the cursors were left; it starts by letting go of whatever
# player 1 was holding.
BACK_INTO_A_MATCH = ["-", "UP", "-", "UP", "-", "UP", "-", "A", "-", "UP", "-", "UP", "-", "DOWN", "-", "A", "-"]
EVERY = 600


def match_script(path):
    random.seed(7)
    lines = [(10, 2, "UP"), (11, 2, "-")]  # remote 2 comes on
    quiet = set()
    for start in range(40, PASSES, EVERY):
        for j, state in enumerate(BACK_INTO_A_MATCH):
            lines.append((start + 2 * j, 1, state))
        quiet.update(range(start - 1, start + 2 * len(BACK_INTO_A_MATCH) + 1))
    for remote in (1, 2):
        p = 40
        while p < PASSES:
            if remote == 2 or p not in quiet:
                lines.append((p, remote, random.choice(["UP", "DOWN", "-"])))
            p += random.randint(15, 30)
    with open(path, "w") as f:
        for p, r, s in sorted(lines):
            f.write("%d %d %s\n" % (p, r, s))


def timed(args):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(args, check=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    tarv, work = os.path.abspath(sys.argv[1]), sys.argv[2]
    os.makedirs(work, exist_ok=True)
    script, record, movie = (os.path.join(work, n) for n in ("match.txt", "match-recording.txt", "match.mp4"))
    match_script(script)
    timed([tarv, "--headless", "--passes", str(PASSES), "--input", script, "--record", record])
    size = os.path.getsize(record)
    lines = sum(1 for line in open(record) if not line.startswith("#"))
    print("recording of a 5-minute session of matches: %d bytes, %d lines" % (size, lines))
    wall, cpu = timed([tarv, "--headless", "--input", record, "--movie", movie])
    seconds = PASSES / 60
    print("movie of %.0f s: %.2f s wall (%.1f times real time), %.2f s CPU of tarv and ffmpeg "
          "(%.1f times real time per CPU second), %d bytes"
          % (seconds, wall, seconds / wall, cpu, seconds / cpu, os.path.getsize(movie)))
    print("load average while measuring: %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()
