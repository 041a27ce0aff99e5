#!/usr/bin/env python3
"""Figures for replays: the size of a 5-minute match's recording, and how
much faster than real time --movie makes its video.

Usage: replay_figures.py TARV WORKDIR

The match is a script: into "1P VS 2P", then both players turn their bars
up, down or still every 15 to 30 passes (2 to 4 changes a second each), for
18,000 passes (5 minutes at 60 Hz). Recording its headless run gives the
recording a person's session of that kind would make; the movie is then
made from the recording.
"""
import os
import random
import resource
import subprocess
import sys
import time

PASSES = 18000


def match_script(path):
    random.seed(7)
    lines = [(2, 1, "A"), (3, 1, "-"), (10, 2, "UP"), (11, 2, "-"), (20, 1, "DOWN"), (21, 1, "-"),
             (30, 1, "A"), (31, 1, "-")]
    moves = []
    for remote in (1, 2):
        p = 40
        while p < PASSES:
            moves.append((p, remote, random.choice(["UP", "DOWN", "-"])))
            p += random.randint(15, 30)
    with open(path, "w") as f:
        for p, r, s in lines + sorted(moves):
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
    print("recording of a 5-minute match: %d bytes, %d lines" % (size, lines))
    wall, cpu = timed([tarv, "--headless", "--input", record, "--movie", movie])
    seconds = PASSES / 60
    print("movie of %.0f s: %.2f s wall (%.1f times real time), %.2f s CPU of tarv and ffmpeg "
          "(%.1f times real time per CPU second), %d bytes"
          % (seconds, wall, seconds / wall, cpu, seconds / cpu, os.path.getsize(movie)))
    print("load average while measuring: %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()
