#!/usr/bin/env python3
"""Writes the seeds of the online fuzz targets: tests/fuzz/corpus/host/,
each a short story the fuzzer starts from and changes (the steps are read
as fuzz_host.cpp reads them: an operation byte, a client byte, arguments),
and tests/fuzz/corpus/handshake/: a Hello, a Welcome, a Reveal and a Retry
of this protocol, and a share of the group with a nonce after it.

    tools/make_online_seeds.py [CORPUS_DIR]
"""

import os
import sys

RUBBISH, HELLO, COOKIE_HELLO, REVEAL, ANSWER, SEALED, REPLAY, CHANGED = range(8)
WAIT, PUMP, STEP, TAKE, FORGET, OPEN_SEAT, JOIN, BOOK = range(8, 16)

VIEWER, OTHER_PASSWORD, BAD_REVEAL, TICKET = 0x01, 0x02, 0x20, 0x40
WANT, TICKET_KIND, INPUT = 2, 3, 5


def wait(ms):
    return [WAIT, 0, ms & 0xFF, ms >> 8]


def measured_and_started(k):
    """The pings of client k's turn answered, then its Start."""
    out = [STEP, k]
    for _ in range(16):
        out += wait(20) + [STEP, k, ANSWER, k, PUMP, k, 255]
    out += wait(1100) + [STEP, k, ANSWER, k, PUMP, k, 255, TAKE, k]
    return out


def want(k, first_offset=0, count=4, own_token=1):
    return [SEALED, k, WANT, 0, 0, 0, 0, first_offset, count - 1, own_token]


def seeds():
    s = {}
    # A player joins, plays, is dropped and comes back with its ticket.
    play = [0, JOIN, 0, 0] + measured_and_started(0)
    play += [SEALED, 0, INPUT, 0, 0, 0, 0, 1, 0, 0, 0, 3, 1, PUMP, 0, 255]
    play += [FORGET, 0, 1, BOOK, 0, 40, JOIN, 0, TICKET] + measured_and_started(0)
    s["player-back-with-ticket"] = play
    # The same without a ticket, and the seat opened.
    s["player-back-open-seat"] = ([0, JOIN, 0, 0] + measured_and_started(0) + [FORGET, 0, 0, JOIN, 2, 0] +
                                  wait(2500) + [STEP, 2, OPEN_SEAT, 0, JOIN, 2, 0] + measured_and_started(2))
    # With a password: a viewer, a wrong guess, a right one.
    pw = [1, JOIN, 4, VIEWER, BOOK, 0, 60] + want(4) + [PUMP, 4, 255] + want(4, 1) + [PUMP, 4, 255]
    pw += [JOIN, 6, OTHER_PASSWORD, JOIN, 8, BAD_REVEAL, REVEAL, 8, 0, PUMP, 8, 255]
    pw += [JOIN, 10, 0] + measured_and_started(10)
    s["password-viewer-and-guesses"] = pw
    # Everyone at once: more handshakes and viewers than the host takes.
    crowd = [0]
    for k in range(24):
        crowd += [JOIN, k, VIEWER if k % 3 else 0]
    crowd += [STEP, 0, PUMP, 0, 255] + wait(4000) + [STEP, 0]
    s["crowd"] = crowd
    # Everyone at once again, none of them revealing: the handshakes pile up.
    pile = [0]
    for k in range(24):
        pile += [HELLO, k, 0x80 | (VIEWER if k % 2 else 0), PUMP, k, 255, COOKIE_HELLO, k, PUMP, k, 255]
    pile += [STEP, 0] + wait(3100) + [STEP, 0]
    s["crowd-unrevealed"] = pile
    # Viewers only, then all reveal at once: more viewers proved than places.
    watchers = [0]
    for k in range(24):
        watchers += [HELLO, k, 0x80 | VIEWER, PUMP, k, 255, COOKIE_HELLO, k, PUMP, k, 255]
    for k in range(24):
        watchers += [REVEAL, k, 0]
    s["crowd-reveals-at-once"] = watchers + [PUMP, 0, 255, STEP, 0]
    # A stranger's replays and changed datagrams of a real joiner's.
    odd = [0, HELLO, 3, 0x80, PUMP, 3, 255, COOKIE_HELLO, 3, PUMP, 3, 255, REPLAY, 3, 0, REPLAY, 3, 1]
    odd += [CHANGED, 3, 1, 60, 0, 4, PUMP, 3, 255, REVEAL, 3, 0, REPLAY, 3, 2, PUMP, 3, 255]
    odd += [RUBBISH, 5, 8, 0] + [0x54, 0x41, 0x52, 0x56, 5, 1, 0, 0] + [PUMP, 5, 255]
    s["replays-and-rubbish"] = odd
    # A viewer's Reveal replayed once the viewer has been quiet a while,
    # the host held up meanwhile (no step): it draws no more than it brings.
    s["viewer-quiet-replayed"] = ([0, JOIN, 4, VIEWER] + want(4) + [PUMP, 4, 255] + wait(10500) +
                                  [REPLAY, 4, 2, PUMP, 4, 255, STEP, 4])
    return s


# The wire (console/online/protocol.h, handshake_blocks.h).
MAGIC = b"TARV"
PROTOCOL = 5
KIND_HELLO, KIND_WELCOME, KIND_REVEAL, KIND_RETRY = 1, 2, 14, 0x40
PACKET, BLOCK, REVEAL_BLOCK = 56, 136, 56
# The generator of ristretto255, as 32 bytes: a share that reads.
BASEPOINT = bytes.fromhex("e2f2ae0a6abc4e71a884a961c500515f58e30b6aa582dd8db6a65945e08d2d76")


def header(kind, session=0x1234, seq=1):
    return MAGIC + bytes([PROTOCOL, kind, 0, 0]) + session.to_bytes(4, "little") + seq.to_bytes(4, "little")


def hello_like(kind):
    body = b"1.2.3".ljust(16, b"\0") + bytes([60, 0, 0, 0])
    return (header(kind) + body).ljust(PACKET, b"\0")


def handshake_seeds():
    commitment, nonce = bytes(range(32)), bytes(range(100, 116))
    hello_block = commitment + nonce + bytes(16) + bytes([0]) + bytes(71)
    cookie = bytes(range(1, 17))
    with_cookie = commitment + nonce + cookie + bytes([1]) + bytes(71)
    welcome_block = BASEPOINT + bytes(range(32, 64)) + bytes([1]) + bytes(7) + bytes(64)
    reveal_block = BASEPOINT + bytes(range(16)) + bytes(8)
    return {
        "hello-first": hello_like(KIND_HELLO) + hello_block,
        "hello-with-cookie": hello_like(KIND_HELLO) + with_cookie,
        "welcome": hello_like(KIND_WELCOME) + welcome_block,
        "reveal": header(KIND_REVEAL).ljust(PACKET, b"\0") + reveal_block,
        "retry": header(KIND_RETRY) + cookie,
        "share-and-nonce": BASEPOINT + nonce,
    }


def write(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bytes(data))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "tests", "fuzz", "corpus")
    write(os.path.join(corpus, "host"), seeds())
    write(os.path.join(corpus, "handshake"), handshake_seeds())


if __name__ == "__main__":
    main()
