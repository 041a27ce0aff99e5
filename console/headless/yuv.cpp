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
// SSE2 is always there on x86-64: sixteen pixels at a time, with the same
// integers as the plain form below. The conversion was a quarter of an
// export's work.
static_assert(kFrameWidth % 16 == 0, "rows go sixteen words at a time");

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

// Channel sums of four 2 x 2 blocks, from the lanes of two rows, in 32 bits.
__m128i block_sums(__m128i upper, __m128i lower) {
    const __m128i ones = _mm_set1_epi16(1);
    return _mm_add_epi32(_mm_madd_epi16(upper, ones), _mm_madd_epi16(lower, ones));
}

// The chroma of eight 2 x 2 blocks whose channel sums (at most 1020, so
// they fit 16 bits) are r, g and b: ((kr R + kg G + kb B + 512) >> 10) + 128,
// as eight bytes.
__m128i chroma(__m128i r, __m128i g, __m128i b, short kr, short kg, short kb) {
    const __m128i krg = _mm_setr_epi16(kr, kg, kr, kg, kr, kg, kr, kg);
    const __m128i kb1 = _mm_setr_epi16(kb, 512, kb, 512, kb, 512, kb, 512);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i low = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(r, g), krg),
                                      _mm_madd_epi16(_mm_unpacklo_epi16(b, ones), kb1));
    const __m128i high = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(r, g), krg),
                                       _mm_madd_epi16(_mm_unpackhi_epi16(b, ones), kb1));
    const __m128i words = _mm_packs_epi32(_mm_srai_epi32(low, 10), _mm_srai_epi32(high, 10));
    return _mm_packus_epi16(_mm_add_epi16(words, _mm_set1_epi16(128)), words);
}

__m128i load8(const u16* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// The converted frame goes to another process, not to this one's cache:
// stores that bypass it spare reading each line in before writing it.
void stream8(u8* at, __m128i low) {
#if defined(__x86_64__)
    _mm_stream_si64(reinterpret_cast<long long*>(at), _mm_cvtsi128_si64(low));
#else
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), low);
#endif
}

// One word's samples, as a 2 x 2 block of it gives them.
struct Flat {
    u16 word;
    u8 y, cb, cr;
};

Flat flat_of(u16 word) {
    const Rgb8 c = widen_rgb565(word);
    const int r = c.r, g = c.g, b = c.b;
    return {word, static_cast<u8>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16),
            static_cast<u8>(((4 * (-38 * r - 74 * g + 112 * b) + 512) >> 10) + 128),
            static_cast<u8>(((4 * (112 * r - 94 * g - 18 * b) + 512) >> 10) + 128)};
}

// Sixteen columns of two rows: sixteen luma samples on each row, eight of
// each chroma. Most of a picture is flat colour (the field, the bars), and
// a flat piece is one word's samples repeated: a look at the words instead
// of the arithmetic.
void convert_sixteen(const u16* upper, const u16* lower, u8* y_upper, u8* y_lower, u8* cb, u8* cr, Flat& last) {
    const __m128i w0 = load8(upper), w1 = load8(upper + 8), w2 = load8(lower), w3 = load8(lower + 8);
    const __m128i first = _mm_set1_epi16(static_cast<short>(upper[0]));
    const __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi16(w0, first), _mm_cmpeq_epi16(w1, first)),
                                       _mm_and_si128(_mm_cmpeq_epi16(w2, first), _mm_cmpeq_epi16(w3, first)));
    if (_mm_movemask_epi8(same) == 0xFFFF) {
        if (upper[0] != last.word) last = flat_of(upper[0]);
        const __m128i y = _mm_set1_epi8(static_cast<char>(last.y));
        _mm_stream_si128(reinterpret_cast<__m128i*>(y_upper), y);
        _mm_stream_si128(reinterpret_cast<__m128i*>(y_lower), y);
        stream8(cb, _mm_set1_epi8(static_cast<char>(last.cb)));
        stream8(cr, _mm_set1_epi8(static_cast<char>(last.cr)));
        return;
    }
    const Channels u0 = widen(w0), u1 = widen(w1);
    const Channels l0 = widen(w2), l1 = widen(w3);
    _mm_stream_si128(reinterpret_cast<__m128i*>(y_upper), _mm_packus_epi16(luma(u0), luma(u1)));
    _mm_stream_si128(reinterpret_cast<__m128i*>(y_lower), _mm_packus_epi16(luma(l0), luma(l1)));
    const __m128i r = _mm_packs_epi32(block_sums(u0.r, l0.r), block_sums(u1.r, l1.r));
    const __m128i g = _mm_packs_epi32(block_sums(u0.g, l0.g), block_sums(u1.g, l1.g));
    const __m128i b = _mm_packs_epi32(block_sums(u0.b, l0.b), block_sums(u1.b, l1.b));
    stream8(cb, chroma(r, g, b, -38, -74, 112));
    stream8(cr, chroma(r, g, b, 112, -94, -18));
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
#if defined(__SSE2__)
    Flat last = flat_of(0);
#else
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
        for (int x = 0; x < kFrameWidth; x += 16)
            convert_sixteen(upper + x, lower + x, y_upper + x, y_lower + x, cb + x / 2, cr + x / 2, last);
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
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

}  // namespace console::headless
