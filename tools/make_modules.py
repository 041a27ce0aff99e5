#!/usr/bin/env python3
"""Writes the game's two sound-effect modules, data/bar_bounce.mod and data/bounce.mod.

Each is a 4-channel, 31-sample "M.K." module holding one short sample that is
struck on channels 1 and 2 in row 0 of its only pattern. The sample sounds are
made here: a soft sine tone with a gentle rise, a hold, an easing down from the
middle and a fade to silence.

Usage: make_modules.py [OUTDIR]   (default: the data/ folder beside tools/)
"""

import math
import os
import struct
import sys

TITLE_SIZE = 20
SAMPLE_RECORDS = 31
SAMPLE_RECORD_SIZE = 30
SAMPLE_NAME_SIZE = 22
ORDER_TABLE_SIZE = 128
TAG = b"M.K."
ROWS = 64
CHANNELS = 4
CELL_SIZE = 4
PATTERN_SIZE = ROWS * CHANNELS * CELL_SIZE

# Empty records that carry a finetune byte of 4. It changes nothing that is
# heard, since these records are never struck, but the files keep it.
FINETUNE_4_RECORDS = {2, 7, 8, 9, 16, 17, 18, 22, 24, 25, 26}

FULL_VOLUME = 64


def tone(length, cycles, peak):
    """A sine of `cycles` periods over `length` signed 8-bit points.

    The envelope rises over the first fifth, holds, eases down from the
    middle to 40 % and fades to nothing over the last tenth, so the first and
    the last point are 0 and nothing clicks.
    """
    out = bytearray()
    for i in range(length):
        t = i / (length - 1)
        if t < 0.2:
            env = math.sin(0.5 * math.pi * t / 0.2) ** 2
        elif t < 0.5:
            env = 1.0
        elif t < 0.9:
            ease = (t - 0.5) / 0.4
            env = 1.0 - 0.6 * (0.5 - 0.5 * math.cos(math.pi * ease))
        else:
            env = 0.4 * math.cos(0.5 * math.pi * (t - 0.9) / 0.1) ** 2
        value = round(peak * env * math.sin(2.0 * math.pi * cycles * i / length))
        out.append(value & 0xFF)
    out[0] = 0
    out[-1] = 0
    return bytes(out)


def sample_record(name, length_bytes, finetune, volume, loop_start, loop_length):
    return (name.encode("ascii").ljust(SAMPLE_NAME_SIZE, b"\0")
            + struct.pack(">HBBHH", length_bytes // 2, finetune, volume, loop_start, loop_length))


def cell(sample, period, effect=0, param=0):
    return bytes([(sample & 0xF0) | (period >> 8), period & 0xFF,
                  ((sample & 0x0F) << 4) | effect, param])


def module(sample_name, sample_data, period):
    header = b"TARV".ljust(TITLE_SIZE, b"\0")
    header += sample_record(sample_name, len(sample_data), 0, FULL_VOLUME, 0, 0)
    for record in range(2, SAMPLE_RECORDS + 1):
        finetune = 4 if record in FINETUNE_4_RECORDS else 0
        header += sample_record("", 0, finetune, FULL_VOLUME, 0, 0)
    song_length = 1
    restart = 0
    header += bytes([song_length, restart]) + bytes(ORDER_TABLE_SIZE) + TAG

    silent = bytes(CELL_SIZE)
    strike = cell(1, period)
    pattern = strike + strike + silent + silent
    pattern += silent * (ROWS * CHANNELS - 4)
    assert len(pattern) == PATTERN_SIZE
    return header + pattern + sample_data


def main(argv):
    outdir = argv[1] if len(argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), os.pardir, "data")
    modules = [
        # file, sample name, points, cycles, peak, period, total size
        ("bar_bounce.mod", "bar_bounce.wav", 5140, 46, 94, 160, 7248),
        ("bounce.mod", "bounce.wav", 2526, 34, 92, 320, 4634),
    ]
    for filename, name, points, cycles, peak, period, size in modules:
        data = module(name, tone(points, cycles, peak), period)
        if len(data) != size:
            sys.exit(f"make_modules.py: {filename}: made {len(data)} bytes, expected {size}")
        path = os.path.join(outdir, filename)
        with open(path, "wb") as f:
            f.write(data)
        print(f"{path}: {len(data)} bytes")


if __name__ == "__main__":
    main(sys.argv)
