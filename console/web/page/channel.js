// The page's data channel to a host, opened from its link alone: the page
// makes its offer and builds the host's answer itself from what the link
// carries (the host is ICE-lite and the DTLS server; its candidates are its
// game port at each of its addresses), so nothing else is asked of anyone:
// no signalling server. The channel is unordered and never sends a message
// again: a lost one is the network's business, and the session repeats its
// passes (a reliable channel would hold every later message behind it).
// What comes is queued for the program (web/channel.cpp), which waits for
// it in the game's fiber, yielding to the browser.
'use strict';

(function () {
  // The host's answer to `offer`, as a host makes none: built here.
  function answerFor(offer, link) {
    const mid = (/a=mid:(\S+)/.exec(offer) || [null, '0'])[1];
    const first = link.addresses[0];
    const family = (a) => (a.host.includes(':') ? 'IP6' : 'IP4');
    const lines = [
      'v=0',
      `o=- 1 1 IN ${family(first)} ${first.host}`,
      's=-',
      't=0 0',
      `a=group:BUNDLE ${mid}`,
      'a=ice-lite',
      `m=application ${first.port} UDP/DTLS/SCTP webrtc-datachannel`,
      `c=IN ${family(first)} ${first.host}`,
      `a=mid:${mid}`,
      `a=ice-ufrag:${link.ufrag}`,
      `a=ice-pwd:${link.pwd}`,
      `a=fingerprint:sha-256 ${link.fingerprint}`,
      'a=setup:passive',
      'a=sctp-port:5000',
      'a=max-message-size:262144',
    ];
    // Most likely first: the higher priority.
    link.addresses.forEach((a, i) => {
      lines.push(`a=candidate:${i + 1} 1 udp ${2130706431 - i} ${a.host} ${a.port} typ host`);
    });
    lines.push('a=end-of-candidates', '');
    return lines.join('\r\n');
  }

  const queue = [];
  // Messages waiting at most: past it, what comes is dropped, as a socket's
  // full buffer drops it.
  const MOST_WAITING = 256;
  const early = [];
  const MOST_EARLY = 4;
  let waiter = null;
  let channel = null;
  let pc = null;
  let state = 'none';  // none, opening, open, closed
  let openedAt = null;
  const changed = [];

  function wake() {
    if (!waiter) return;
    const w = waiter;
    waiter = null;
    w(true);
  }
  function become(s) {
    state = s;
    for (const f of changed) f(s);
  }

  window.tarvChannel = {
    get state() { return state; },
    // When the channel opened (performance.now()), or null.
    get openedAt() { return openedAt; },
    onchange(f) { changed.push(f); },
    // link: {addresses: [{host, port}], ufrag, pwd, fingerprint ("AB:CD:...")}.
    async open(link) {
      this.close();
      performance.mark('tarv-channel');
      become('opening');
      pc = new RTCPeerConnection({ iceServers: [] });
      channel = pc.createDataChannel('tarv', { ordered: false, maxRetransmits: 0 });
      channel.binaryType = 'arraybuffer';
      channel.onopen = () => {
        openedAt = performance.now();
        become('open');
        // The handshake's first words, said while the channel was opening,
        // go at once rather than at their next sending.
        for (const m of early.splice(0)) channel.send(m);
      };
      channel.onclose = () => become('closed');
      channel.onmessage = (e) => {
        if (queue.length >= MOST_WAITING || !(e.data instanceof ArrayBuffer)) return;
        queue.push(new Uint8Array(e.data));
        wake();
      };
      pc.oniceconnectionstatechange = () => {
        if (pc && pc.iceConnectionState === 'failed') become('closed');
      };
      try {
        const offer = await pc.createOffer();
        await pc.setLocalDescription(offer);
        await pc.setRemoteDescription({ type: 'answer', sdp: answerFor(offer.sdp, link) });
      } catch (e) {
        become('closed');
        throw e;
      }
    },
    close() {
      if (channel) channel.close();
      if (pc) pc.close();
      channel = pc = null;
      queue.length = 0;
      early.length = 0;
      openedAt = null;
      if (state !== 'none') become('closed');
      wake();
    },
    // Handed on, or kept while the channel opens (the last few: the
    // session says again what matters), or dropped as the network drops
    // what it cannot carry: true but once the channel is closed.
    send(bytes) {
      if (state === 'closed') return false;
      if (state !== 'open') {
        if (early.length >= MOST_EARLY) early.shift();
        early.push(bytes.slice());
        return true;
      }
      try {
        channel.send(bytes.slice());
      } catch (e) {
        return false;
      }
      return true;
    },
    take() { return queue.length ? queue.shift() : null; },
    waiting() { return queue.length > 0; },
    // True when a message came within ms (the program's wait_readable).
    wait(ms) {
      if (queue.length) return Promise.resolve(true);
      return new Promise((resolve) => {
        const timer = setTimeout(() => { waiter = null; resolve(false); }, ms);
        waiter = (v) => { clearTimeout(timer); resolve(v && queue.length > 0); };
      });
    },
  };
})();
