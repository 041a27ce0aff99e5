#!/usr/bin/python3
"""A browser's part, played by an independent WebRTC peer (aiortc): makes an
offer, builds the host's answer itself from the link's info as the page
does, opens an unordered channel with no retransmissions, sends 72-byte
messages one at a time and waits for each to come back.

Usage: aiortc_client.py [--peers N] [--lossy] LINK_JSON COUNT
Prints one line per peer with the time to open the channel and the round
trips' p50 and max; status 0 when every message came back unchanged, 1
otherwise. With --peers, N peer connections of their own at once (a joiner
and viewers on one machine). With --lossy, up to 2% may be lost: a channel
without retransmissions loses what a flood crowds out of the host's socket
(the game's packets repeat the last passes, so one lost costs nothing).
"""
import asyncio
import json
import os
import statistics
import sys
import time

from aiortc import RTCPeerConnection, RTCSessionDescription

OPEN_TIMEOUT = 15.0
ECHO_TIMEOUT = 2.0
MESSAGE_SIZE = 72


def answer_for(offer_sdp, link):
    """The host's answer, from what the link carries and nothing else."""
    mid = "0"
    for line in offer_sdp.splitlines():
        if line.startswith("a=mid:"):
            mid = line[len("a=mid:"):]
            break
    family = "IP6" if ":" in link["address"] else "IP4"
    return "\r\n".join([
        "v=0",
        "o=- 1 1 IN %s %s" % (family, link["address"]),
        "s=-",
        "t=0 0",
        "a=group:BUNDLE %s" % mid,
        "a=ice-lite",
        "m=application %d UDP/DTLS/SCTP webrtc-datachannel" % link["port"],
        "c=IN %s %s" % (family, link["address"]),
        "a=mid:%s" % mid,
        "a=ice-ufrag:%s" % link["ufrag"],
        "a=ice-pwd:%s" % link["pwd"],
        "a=fingerprint:sha-256 %s" % link["fingerprint"],
        "a=setup:passive",
        "a=sctp-port:5000",
        "a=max-message-size:262144",
        "a=candidate:1 1 udp 2130706431 %s %d typ host" % (link["address"], link["port"]),
        "a=end-of-candidates",
        "",
    ])


LOSSY_SHARE = 0.02


async def run(link, count, name="aiortc client", lossy=False):
    started = time.monotonic()
    pc = RTCPeerConnection()
    channel = pc.createDataChannel("tarv", ordered=False, maxRetransmits=0)
    opened = asyncio.Event()
    replies = asyncio.Queue()
    channel.on("open", opened.set)
    channel.on("message", lambda m: replies.put_nowait((time.monotonic(), m)))
    await pc.setLocalDescription(await pc.createOffer())
    await pc.setRemoteDescription(RTCSessionDescription(answer_for(pc.localDescription.sdp, link), "answer"))
    try:
        await asyncio.wait_for(opened.wait(), OPEN_TIMEOUT)
    except asyncio.TimeoutError:
        print("%s: the channel did not open in %.0f s" % (name, OPEN_TIMEOUT))
        await pc.close()
        return 1
    open_ms = (time.monotonic() - started) * 1000
    trips, lost, wrong = [], 0, 0
    for i in range(count):
        message = i.to_bytes(4, "big") + os.urandom(MESSAGE_SIZE - 4)
        sent = time.monotonic()
        channel.send(message)
        try:
            while True:
                at, reply = await asyncio.wait_for(replies.get(), ECHO_TIMEOUT)
                if reply[:4] == message[:4]:
                    break
        except asyncio.TimeoutError:
            lost += 1
            continue
        if reply != message:
            wrong += 1
        trips.append((at - sent) * 1000)
    await pc.close()
    if trips:
        print("%s: channel open after %.0f ms; %d of %d messages of %d bytes came back; "
              "round trip p50 %.2f ms, max %.2f ms" % (name, open_ms, len(trips), count, MESSAGE_SIZE,
                                                      statistics.median(trips), max(trips)))
    if wrong or not trips or lost > (count * LOSSY_SHARE if lossy else 0):
        print("%s: %d lost, %d changed" % (name, lost, wrong))
        return 1
    return 0


async def several(link, count, peers, lossy):
    if peers == 1:
        return await run(link, count, lossy=lossy)
    results = await asyncio.gather(*(run(link, count, "aiortc peer %d" % (i + 1), lossy) for i in range(peers)))
    return max(results)


def main():
    args = sys.argv[1:]
    peers, lossy = 1, False
    while len(args) > 2 and args[0] in ("--peers", "--lossy"):
        if args[0] == "--lossy":
            lossy, args = True, args[1:]
        else:
            peers, args = int(args[1]), args[2:]
    if len(args) != 2 or peers < 1:
        print(__doc__)
        return 2
    return asyncio.run(several(json.loads(args[0]), int(args[1]), peers, lossy))


if __name__ == "__main__":
    sys.exit(main())
