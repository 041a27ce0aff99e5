#!/usr/bin/python3
"""A browser's data channel to a host, as a page opens it, with a desktop
program behind it: an independent WebRTC peer (aiortc) builds the host's
answer from the link's info alone, opens an unordered channel with no
retransmissions, and relays datagrams between the channel and a UDP socket
on 127.0.0.1, where a `tarv --join` or `tarv --watch` plays through it.

Usage: browser_bridge.py LINK_JSON PORT SECONDS
  LINK_JSON  {"address", "port", "ufrag", "pwd", "fingerprint"}
  PORT       the local UDP port to relay for (on 127.0.0.1)
  SECONDS    the most it runs; it also ends once the channel closes, or
             the local program has been silent for 3 s after it spoke
Prints "open" once the channel is open, then at the end one line with what
it relayed; status 0 when the channel opened and carried datagrams both
ways, 1 otherwise.
"""
import asyncio
import json
import os
import sys

from aiortc import RTCPeerConnection, RTCSessionDescription

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "webrtc"))
from aiortc_client import answer_for  # noqa: E402  (the page's answer, shared with the channel's own tests)

OPEN_TIMEOUT = 15.0
SILENCE = 3.0


class Local(asyncio.DatagramProtocol):
    """The desktop program's side: whoever sent last is where replies go."""

    def __init__(self, channel, counts):
        self.channel, self.counts, self.peer, self.transport = channel, counts, None, None
        self.heard = None

    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, addr):
        self.peer = addr
        self.heard = asyncio.get_running_loop().time()
        if self.channel.readyState == "open":
            self.channel.send(bytes(data))
            self.counts["to_host"] += 1


async def run(link, port, seconds):
    pc = RTCPeerConnection()
    channel = pc.createDataChannel("tarv", ordered=False, maxRetransmits=0)
    opened, closed = asyncio.Event(), asyncio.Event()
    counts = {"to_host": 0, "from_host": 0, "undelivered": 0}
    loop = asyncio.get_running_loop()
    transport, local = await loop.create_datagram_endpoint(lambda: Local(channel, counts), local_addr=("127.0.0.1", port))

    def message(m):
        if isinstance(m, str) or local.peer is None:
            counts["undelivered"] += 1
            return
        transport.sendto(m, local.peer)
        counts["from_host"] += 1

    channel.on("open", opened.set)
    channel.on("close", closed.set)
    channel.on("message", message)
    await pc.setLocalDescription(await pc.createOffer())
    await pc.setRemoteDescription(RTCSessionDescription(answer_for(pc.localDescription.sdp, link), "answer"))
    try:
        await asyncio.wait_for(opened.wait(), OPEN_TIMEOUT)
    except asyncio.TimeoutError:
        print("bridge: the channel did not open in %.0f s" % OPEN_TIMEOUT, flush=True)
        await pc.close()
        return 1
    print("open", flush=True)
    end = loop.time() + seconds
    while not closed.is_set() and loop.time() < end:
        if local.heard is not None and loop.time() - local.heard > SILENCE:
            break
        try:
            await asyncio.wait_for(closed.wait(), 0.25)
        except asyncio.TimeoutError:
            pass
    await pc.close()
    transport.close()
    print("bridge: %d datagrams to the host, %d from it, %d with nowhere to go" %
          (counts["to_host"], counts["from_host"], counts["undelivered"]), flush=True)
    return 0 if counts["to_host"] and counts["from_host"] else 1


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    try:
        return asyncio.run(run(json.loads(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])))
    except KeyboardInterrupt:
        return 1


if __name__ == "__main__":
    sys.exit(main())
