#include "headless/yuv.h"

#include "console/frame.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace console::headless {

std::size_t yuv420_bytes() { return kFramePixels * 3 / 2; }

namespace {

#if defined(__SSE2__)
// SSE2 is always there on x86-64: eight pixels at a time, with the same
// integers as the plain form below. The conversion was a quarter of an
// export's work.
static_assert(kFrameWidth % 8 == 0, "rows go eight words at a time");

// Eight words widened to 8-bit channels, one channel a lane of 16 bits.
struct Channels {
    __m128i r, g, b;
};

Channels widen(__m128i w) {
    const __m128i f8 = _mm_set1_epi16(0xF8), fc = _mm_set1_epi16(0xFC);
    return {_mm_or_si128(_mm_and_si128(_mm_srli_epi16(w, 8), f8), _mm_srli_epi16(w, 13)),
            _mm_or_si128(_mm_and_si128(_mm_srli_epi16(w, 3), fc),
                         _mm_and_si128(_mm_srli_epi16(w, 9), _mm_set1_epi16(3))),
            _mm_or_si128(_mm_and_si128(_mm_slli_epi16(w, 3), f8),
                         _mm_and_si128(_mm_srli_epi16(w, 2), _mm_set1_epi16(7)))};
}

// At most 255 x 220 + 128: the sum fits 16 bits without a sign.
__m128i luma(const Channels& c) {
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(c.r, _mm_set1_epi16(66)),
                                _mm_mullo_epi16(c.g, _mm_set1_epi16(129)));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(c.b, _mm_set1_epi16(25)));
    sum = _mm_add_epi16(sum, _mm_set1_epi16(128));
    return _mm_add_epi16(_mm_srli_epi16(sum, 8), _mm_set1_epi16(16));
}

// Sums of pairs of neighbouring lanes, in 32 bits.
__m128i pairs(__m128i v) { return _mm_madd_epi16(v, _mm_set1_epi16(1)); }

// The chroma of four 2 x 2 blocks whose channel sums (at most 1020, so
// they fit 16 bits) are r, g and b: ((kr R + kg G + kb B + 512) >> 10) + 128.
__m128i chroma(__m128i r, __m128i g, __m128i b, short kr, short kg, short kb) {
    const __m128i rg = _mm_madd_epi16(_mm_unpacklo_epi16(r, g), _mm_setr_epi16(kr, kg, kr, kg, kr, kg, kr, kg));
    const __m128i b1 = _mm_madd_epi16(_mm_unpacklo_epi16(b, _mm_set1_epi16(1)),
                                      _mm_setr_epi16(kb, 512, kb, 512, kb, 512, kb, 512));
    return _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(rg, b1), 10), _mm_set1_epi32(128));
}

void store4(u8* at, __m128i v) {
    const int word = _mm_cvtsi128_si32(v);
    std::memcpy(at, &word, 4);
}

// Eight columns of two rows: eight luma samples on each row, four chroma.
void convert_eight(const u16* upper, const u16* lower, u8* y_upper, u8* y_lower, u8* cb, u8* cr) {
    const __m128i zero = _mm_setzero_si128();
    const Channels u = widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(upper)));
    const Channels l = widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lower)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y_upper), _mm_packus_epi16(luma(u), zero));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y_lower), _mm_packus_epi16(luma(l), zero));
    // The four blocks' channel sums, packed back to 16 bits.
    const __m128i r = _mm_packs_epi32(_mm_add_epi32(pairs(u.r), pairs(l.r)), zero);
    const __m128i g = _mm_packs_epi32(_mm_add_epi32(pairs(u.g), pairs(l.g)), zero);
    const __m128i b = _mm_packs_epi32(_mm_add_epi32(pairs(u.b), pairs(l.b)), zero);
    store4(cb, _mm_packus_epi16(_mm_packs_epi32(chroma(r, g, b, -38, -74, 112), zero), zero));
    store4(cr, _mm_packus_epi16(_mm_packs_epi32(chroma(r, g, b, 112, -94, -18), zero), zero));
}
#else
// Every term looked up by the word.
struct YuvTables {
    u8 y[65536];
    s32 cb[65536], cr[65536];  // before the sum over the block and the offset
    YuvTables() {
        for (u32 w = 0; w < 65536; ++w) {
            const Rgb8 c = widen_rgb565(static_cast<u16>(w));
            const int r = c.r, g = c.g, b = c.b;
            y[w] = static_cast<u8>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
            cb[w] = -38 * r - 74 * g + 112 * b;
            cr[w] = 112 * r - 94 * g - 18 * b;
        }
    }
};
#endif

}  // namespace

void to_yuv420(const u16* frame, u8* out) {
    u8* const cbs = out + kFramePixels;
    u8* const crs = cbs + kFramePixels / 4;
#if !defined(__SSE2__)
    static const YuvTables t;
#endif
    for (int top = 0; top < kFrameHeight; top += 2) {
        const u16* upper = frame + static_cast<std::size_t>(top) * kFrameWidth;
        const u16* lower = upper + kFrameWidth;
        u8* y_upper = out + static_cast<std::size_t>(top) * kFrameWidth;
        u8* y_lower = y_upper + kFrameWidth;
        u8* cb = cbs + static_cast<std::size_t>(top / 2) * (kFrameWidth / 2);
        u8* cr = crs + static_cast<std::size_t>(top / 2) * (kFrameWidth / 2);
#if defined(__SSE2__)
        for (int x = 0; x < kFrameWidth; x += 8)
            convert_eight(upper + x, lower + x, y_upper + x, y_lower + x, cb + x / 2, cr + x / 2);
#else
        for (int x = 0; x < kFrameWidth; x += 2) {
            y_upper[x] = t.y[upper[x]];
            y_upper[x + 1] = t.y[upper[x + 1]];
            y_lower[x] = t.y[lower[x]];
            y_lower[x + 1] = t.y[lower[x + 1]];
            const s32 b = t.cb[upper[x]] + t.cb[upper[x + 1]] + t.cb[lower[x]] + t.cb[lower[x + 1]];
            const s32 r = t.cr[upper[x]] + t.cr[upper[x + 1]] + t.cr[lower[x]] + t.cr[lower[x + 1]];
            cb[x / 2] = static_cast<u8>(((b + 512) >> 10) + 128);
            cr[x / 2] = static_cast<u8>(((r + 512) >> 10) + 128);
        }
#endif
    }
}

}  // namespace console::headless
