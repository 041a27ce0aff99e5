/*
 * Makes and checks address cookies, and picks the answer to a Hello. Gate::answer reads the
 * Hello's block, has CookieJar recompute the cookie, and replies with a fresh one when none
 * matches. The jar runs no timer: make and check both call rotate first, which moves the current
 * and previous slots along with the clock.
 */
#include "online/cookie_jar.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>

namespace console::online {

s64 steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A period below 1 is raised to 1, since rotate divides by it.
CookieJar::CookieJar(NowFn now, s64 period_ns) : now_(std::move(now)), period_(std::max<s64>(period_ns, 1)) {
    crypto_ready();
}

void CookieJar::rotate() {
    const s64 t = now_();
    // Rounds down below zero too, so that slot 0 is no longer than the others: with a period of
    // 10, -1 falls in slot -1.
    const s64 number = t >= 0 ? t / period_ : (t - period_ + 1) / period_;
    if (number == current_.number) return;
    // The slot before stays good for the cookies it made; an older one, or
    // one the clock went back past, does not.
    if (number == current_.number + 1) previous_ = current_;
    else previous_ = Slot{};
    current_.number = number;
    randombytes_buf(current_.secret.bytes.data(), current_.secret.bytes.size());
}

Cookie CookieJar::mac(const Slot& slot, const Address& from, std::span<const u8> hello) const {
    // The Hello comes back with its cookie filled in, so the MAC covers only what stays the same
    // between both sendings.
    const std::vector<u8> what = said(hello);
    const auto who = from.identity();
    u8 when[8];
    for (int i = 0; i < 8; ++i) when[i] = static_cast<u8>(static_cast<u64>(slot.number) >> (8 * i));
    Cookie cookie{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, slot.secret.bytes.data(), slot.secret.bytes.size(), cookie.size());
    crypto_generichash_update(&state, when, sizeof when);
    crypto_generichash_update(&state, who.data(), who.size());
    crypto_generichash_update(&state, what.data(), what.size());
    crypto_generichash_final(&state, cookie.data(), cookie.size());
    return cookie;
}

Cookie CookieJar::make(const Address& from, std::span<const u8> hello) {
    rotate();
    return mac(current_, from, hello);
}

bool CookieJar::check(const Address& from, std::span<const u8> hello, const Cookie& cookie) {
    rotate();
    for (const Slot* slot : {&current_, &previous_}) {
        // A slot still at its default -1 made no cookies, so nothing may match it.
        if (slot->number < 0) continue;
        const Cookie expected = mac(*slot, from, hello);
        if (sodium_memcmp(expected.data(), cookie.data(), cookie.size()) == 0) return true;
    }
    return false;
}

Gate::Answer Gate::answer(const Address& from, std::span<const u8> hello) {
    Answer a;
    const std::optional<HelloBlock> block = read_hello_block(hello);
    if (!block || hello.size() < kRetrySize) {
        ++counters_.malformed;
        return a;
    }
    const bool has_cookie = std::any_of(block->cookie.begin(), block->cookie.end(), [](u8 b) { return b != 0; });
    if (has_cookie && jar_.check(from, hello, block->cookie)) {
        ++counters_.proved;
        a.what = Answer::Proved;
        a.block = *block;
        return a;
    }
    // A stale cookie counts here and again under retries, as the Hello still gets a new one below.
    if (has_cookie) ++counters_.bad_cookies;
    a.reply = make_retry(hello, jar_.make(from, hello));
    if (a.reply.empty() || a.reply.size() > hello.size()) {
        a.reply.clear();
        ++counters_.malformed;
        return a;
    }
    a.what = Answer::Retry;
    ++counters_.retries;
    counters_.bytes_in += hello.size();
    counters_.bytes_out += a.reply.size();
    return a;
}

}  // namespace console::online
