#include "GRRLIB.h"

#include "console/display.h"
#include "console/frame.h"
#include "console/video.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KIT_WIDE_STORES 1
#endif

u16* GRRLIB_buffer = nullptr;
const u16 GRRLIB_magenta = 0xF01E;

namespace {

constexpr int screen_width = console::kFrameWidth;
constexpr int screen_high = console::kFrameHeight;
constexpr std::size_t screen_words = console::kFramePixels;

// Glyph word that stands for paper: drawn in the background colour.
constexpr u16 glyph_paper = 0xFFFF;

// 16.16 fixed point.
constexpr int fix_shift = 16;
constexpr std::int64_t fix_one = std::int64_t(1) << fix_shift;
constexpr std::int64_t fix_half = fix_one / 2;

// Bounds of the turned-and-scaled path, chosen so that no product of the
// inverse mapping can leave 64 bits: sides up to 2^24 pixels and
// coefficients up to 2^40 (a zoom above about 2^-24). Beyond them the
// picture would be far below one pixel or larger than any memory holds.
constexpr std::int64_t max_turned_side = std::int64_t(1) << 24;
constexpr std::int64_t max_coefficient = std::int64_t(1) << 40;

// The part of [start, start + size) that lies in [0, limit), as offsets
// from start: [first, last). Empty when first >= last.
struct Span {
    int first;
    int last;
    bool empty() const { return first >= last; }
};

Span visible(std::int64_t start, int size, int limit) {
    const std::int64_t first = std::max<std::int64_t>(0, -start);
    const std::int64_t last = std::min<std::int64_t>(size, limit - start);
    if (first >= last) return {0, 0};
    return {int(first), int(last)};
}

// Sets n words from dst on, the plain way: a word of two like bytes goes to
// memset; any other is stored sixteen at a time from a block, since a plain
// loop of word stores is not made into vector code at the build's usual
// optimisation.
void fill_words_plain(u16* dst, std::size_t n, u16 color) {
    const unsigned char low = color & 0xFF;
    if ((color >> 8) == low) {
        std::memset(dst, low, n * sizeof(u16));
        return;
    }
    constexpr std::size_t block_words = 16;
    u16 block[block_words];
    std::fill_n(block, block_words, color);
    for (; n >= block_words; n -= block_words, dst += block_words)
        std::memcpy(dst, block, sizeof block);
    std::memcpy(dst, block, n * sizeof(u16));
}

#ifdef KIT_WIDE_STORES
// Every pass starts by clearing the whole frame, and the clear is most of
// what a pass costs. On the machines we measure, the C library's memset does
// a frame with string instructions that take half as long again as plain
// 32-byte stores from a 32-byte boundary (unaligned ones are slower than
// either). The build targets the basic instruction set, so these stores are
// chosen when the processor is known to have them.
//
// n is 16 or more: one unaligned store covers the words up to the first
// 32-byte boundary and another the last sixteen, over words already set to
// the same value, so that no word goes on its own.
__attribute__((target("avx2"))) void fill_words_wide(u16* dst, std::size_t n, u16 color) {
    const __m256i v = _mm256_set1_epi16(static_cast<short>(color));
    u16* const end = dst + n;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(end - 16), v);
    // The first boundary after the first word; the head store reaches it.
    auto* p = reinterpret_cast<u16*>((reinterpret_cast<std::uintptr_t>(dst) + 32) & ~std::uintptr_t(31));
    if (p >= end) return;
    std::size_t left = std::size_t(end - p);
    for (; left >= 64; left -= 64, p += 64) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
        _mm256_store_si256(reinterpret_cast<__m256i*>(p + 16), v);
        _mm256_store_si256(reinterpret_cast<__m256i*>(p + 32), v);
        _mm256_store_si256(reinterpret_cast<__m256i*>(p + 48), v);
    }
    for (; left >= 16; left -= 16, p += 16) _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
}

// TARV_KIT_PORTABLE=1 (hidden, for the tests) keeps to the portable code on
// a processor that has the wide stores, so that both ways are tested there.
bool has_wide_stores() {
    const char* portable = std::getenv("TARV_KIT_PORTABLE");
    if (portable && std::strcmp(portable, "1") == 0) return false;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

const bool wide_stores = has_wide_stores();

// Shorter runs go the plain way.
constexpr std::size_t wide_fill_words = 16;
#endif

bool wide_stores_in_use() {
#ifdef KIT_WIDE_STORES
    return wide_stores;
#else
    return false;
#endif
}

void fill_words(u16* dst, std::size_t n, u16 color) {
#ifdef KIT_WIDE_STORES
    if (wide_stores && n >= wide_fill_words) return fill_words_wide(dst, n, color);
#endif
    fill_words_plain(dst, n, color);
}

// A horizontal or vertical line is one span of a row or a column: clipping
// the span once gives the same pixels as clipping each of them.
void fill_row(u16* frame, int y, int xa, int xb, u16 color) {
    if (y < 0 || y >= screen_high) return;
    const int lo = std::max(std::min(xa, xb), 0);
    const int hi = std::min(std::max(xa, xb), screen_width - 1);
    if (lo > hi) return;
    fill_words(frame + std::size_t(y) * screen_width + lo, std::size_t(hi - lo + 1), color);
}

void fill_column(u16* frame, int x, int ya, int yb, u16 color) {
    if (x < 0 || x >= screen_width) return;
    const int lo = std::max(std::min(ya, yb), 0);
    const int hi = std::min(std::max(ya, yb), screen_high - 1);
    // One word per row, each on a cache line of its own: what a column
    // costs is those lines, whatever the loop looks like.
    u16* p = frame + std::size_t(lo) * screen_width + x;
    for (int y = lo; y <= hi; ++y, p += screen_width) *p = color;
}

#if defined(__SSE2__)
// Eight words at a time, written out rather than left to the optimiser:
// how well it made vector code of the plain loops below depended on the
// build type, and -O3 made text and pictures half as slow again as -O2.

// Eight glyph words to eight frame words.
inline void paint_eight(const u16* src, u16* dst, u16 fg, u16 bg) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i paper = _mm_cmpeq_epi16(words, _mm_set1_epi16(static_cast<short>(glyph_paper)));
    const __m128i out = _mm_or_si128(_mm_and_si128(paper, _mm_set1_epi16(static_cast<short>(bg))),
                                     _mm_andnot_si128(paper, _mm_set1_epi16(static_cast<short>(fg))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), out);
}

// Eight picture words onto the frame, keyed words leaving the frame's.
inline void copy_eight(const u16* src, u16* dst) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    const __m128i key = _mm_cmpeq_epi16(words, _mm_set1_epi16(static_cast<short>(GRRLIB_magenta)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm_or_si128(_mm_and_si128(key, under), _mm_andnot_si128(key, words)));
}
#else
// Eight glyph words to eight frame words through a local copy, so that the
// compiler need not fear the glyph and the frame overlap: vector code.
inline void paint_eight(const u16* src, u16* dst, u16 fg, u16 bg) {
    u16 words[8];
    std::memcpy(words, src, sizeof words);
    for (int k = 0; k < 8; ++k) words[k] = words[k] == glyph_paper ? bg : fg;
    std::memcpy(dst, words, sizeof words);
}

// Eight picture words onto the frame, keyed words leaving the frame's.
inline void copy_eight(const u16* src, u16* dst) {
    u16 words[8];
    u16 under[8];
    std::memcpy(words, src, sizeof words);
    std::memcpy(under, dst, sizeof under);
    for (int k = 0; k < 8; ++k) under[k] = words[k] == GRRLIB_magenta ? under[k] : words[k];
    std::memcpy(dst, under, sizeof under);
}
#endif

#ifdef KIT_WIDE_STORES
// A picture's row of 16 words or more, sixteen at a time, the last sixteen
// ending at the row's end over words already done (see draw_picture).
__attribute__((target("avx2"))) inline void copy_sixteen(const u16* src, u16* dst) {
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i under = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
    const __m256i keyed = _mm256_cmpeq_epi16(words, _mm256_set1_epi16(static_cast<short>(GRRLIB_magenta)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_blendv_epi8(words, under, keyed));
}

__attribute__((target("avx2"))) void copy_row_wide(const u16* src, u16* dst, int first, int last) {
    for (int c = first; c + 16 < last; c += 16) copy_sixteen(src + c, dst + c);
    copy_sixteen(src + last - 16, dst + last - 16);
}
#endif

#ifdef KIT_WIDE_STORES
// Sixteen glyph words to sixteen frame words.
__attribute__((target("avx2"))) inline void paint_sixteen(const u16* src, u16* dst, __m256i fg, __m256i bg) {
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i paper = _mm256_cmpeq_epi16(words, _mm256_set1_epi16(static_cast<short>(glyph_paper)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_blendv_epi8(fg, bg, paper));
}

__attribute__((target("avx2"))) void paint_run_wide(const u16* src, u16* dst, int n, u16 fg, u16 bg) {
    const __m256i ink = _mm256_set1_epi16(static_cast<short>(fg));
    const __m256i paper = _mm256_set1_epi16(static_cast<short>(bg));
    for (int c = 0; c + 16 < n; c += 16) paint_sixteen(src + c, dst + c, ink, paper);
    paint_sixteen(src + n - 16, dst + n - 16, ink, paper);
}
#endif

// n glyph words of a line to n frame words, each written once but for the
// last block, which ends at the run's end over words already done: they
// come out the same again, since the line is not the frame.
void paint_run(const u16* src, u16* dst, int n, u16 fg, u16 bg) {
#ifdef KIT_WIDE_STORES
    if (wide_stores && n >= 16) return paint_run_wide(src, dst, n, fg, bg);
#endif
    if (n < 8) {
        for (int c = 0; c < n; ++c) dst[c] = src[c] == glyph_paper ? bg : fg;
        return;
    }
    for (int c = 0; c + 8 < n; c += 8) paint_eight(src + c, dst + c, fg, bg);
    paint_eight(src + n - 8, dst + n - 8, fg, bg);
}

// Sums of int coordinates handed on to GRRLIB_Line: computed wide, then
// taken to 16 bits the way the call itself takes any int.
s16 to_s16(std::int64_t v) { return static_cast<s16>(v); }

void draw_turned(u16* frame, int xpos, int ypos, int width, int high, const u16* data,
                 float rad_ang, float rapport);

// ------------------------------------------------------------ the drawing
//
// Each operation's pixels, drawn into the frame given. The GRRLIB_ calls
// below carry them out at once or keep them for later (the painter).

void draw_pixel(u16* frame, int x, int y, u16 color) {
    if (!frame) return;
    if (x < 0 || x >= screen_width || y < 0 || y >= screen_high) return;
    frame[std::size_t(y) * screen_width + x] = color;
}

void fill_screen(u16* frame, u16 color) {
    if (!frame) return;
    fill_words(frame, screen_words, color);
}

void draw_line(u16* frame, s16 x1, s16 y1, s16 x2, s16 y2, u16 color) {
    if (!frame) return;
    // Differences of two s16 need 17 bits: work in int.
    const int dx = x2 - x1;
    const int dy = y2 - y1;
    if (dy == 0) return fill_row(frame, y1, x1, x2, color);
    if (dx == 0) return fill_column(frame, x1, y1, y2, color);

    const int ax = std::abs(dx);
    const int ay = std::abs(dy);
    const bool x_major = ax >= ay;
    const int major = x_major ? ax : ay;
    const int minor = x_major ? ay : ax;
    const int step_x = dx < 0 ? -1 : 1;
    const int step_y = dy < 0 ? -1 : 1;

    // The major axis steps on every pixel; the counter decides, from the
    // start end, when the minor one does, so a line and its reverse may
    // take different pixels.
    int x = x1;
    int y = y1;
    int counter = 0;
    for (int i = 0; i <= major; ++i) {
        if (x >= 0 && x < screen_width && y >= 0 && y < screen_high)
            frame[std::size_t(y) * screen_width + x] = color;
        if (x_major)
            x += step_x;
        else
            y += step_y;
        counter += minor + 1;
        if (counter >= major + 1) {
            counter -= major + 1;
            if (x_major)
                y += step_y;
            else
                x += step_x;
        }
    }
}

void draw_rectangle(u16* frame, int x, int y, int hight, int widht, u16 color, u8 filled) {
    if (!frame) return;
    const std::int64_t right = std::int64_t(x) + widht;
    const std::int64_t bottom = std::int64_t(y) + hight;
    if (!filled) {
        draw_line(frame, to_s16(x), to_s16(y), to_s16(right), to_s16(y), color);
        draw_line(frame, to_s16(x), to_s16(bottom), to_s16(right), to_s16(bottom), color);
        draw_line(frame, to_s16(x), to_s16(y), to_s16(x), to_s16(bottom), color);
        draw_line(frame, to_s16(right), to_s16(y), to_s16(right), to_s16(bottom), color);
        return;
    }
    if (hight < 0) return;
    // Rows are lines, so a row number wraps to 16 bits like any line's; once
    // the rows span all 65,536 values, every screen row is among them.
    const std::int64_t rows = std::int64_t(hight) + 1;
    // Each row is the horizontal line's run, without the call around it.
    const s16 left_end = to_s16(x);
    const s16 right_end = to_s16(right);
    if (rows >= 65536) {
        for (int r = 0; r < screen_high; ++r) fill_row(frame, r, left_end, right_end, color);
        return;
    }
    for (std::int64_t r = y; r <= bottom; ++r) fill_row(frame, to_s16(r), left_end, right_end, color);
}

// The text is `length` bytes, none of them 0.
//
// The cells of a text lie side by side, so on each row the parts of them on
// the screen are one run of words. Each row's run is gathered from the
// glyphs into a line (the glyphs' words, still paper or ink), and the line
// is then painted into the frame in one go: every word of the frame is
// written once, and the painting goes as wide as the processor allows,
// whatever the width of a cell.
void draw_text(u16* frame, int x, int y, int xsize, int ysize, const unsigned char* text,
               std::size_t length, const u16* tdata, u16 fg, u16 bg) {
    if (!frame || !tdata || xsize <= 0 || ysize <= 0) return;
    const Span rows = visible(y, ysize, screen_high);
    if (rows.empty()) return;
    const std::size_t cell_words = std::size_t(xsize) * std::size_t(ysize);

    // The cells on the screen: where each one's words start in its glyph's
    // row, and how many are on the screen.
    struct Piece {
        const u16* glyph;
        int first;
        int width;
    };
    Piece pieces[screen_width];
    int count = 0;
    int run_x = 0;
    int run_words = 0;
    std::int64_t cx = x;
    for (const unsigned char* p = text; p != text + length; ++p, cx += xsize) {
        if (cx >= screen_width) break;  // this cell and all after it lie right of the screen
        const Span cols = visible(cx, xsize, screen_width);
        if (cols.empty()) continue;
        if (count == 0) run_x = int(cx + cols.first);
        // Code c is drawn from cell c - 1: code 0 ends the text, so the
        // cells in use are 0 to 254.
        pieces[count++] = {tdata + cell_words * std::size_t(*p - 1), cols.first, cols.last - cols.first};
        run_words += cols.last - cols.first;
    }
    if (count == 0) return;

    // One cell on the screen is its own line.
    if (count == 1) {
        for (int r = rows.first; r < rows.last; ++r)
            paint_run(pieces[0].glyph + std::size_t(r) * std::size_t(xsize) + pieces[0].first,
                      frame + std::size_t(y + r) * screen_width + std::size_t(run_x), run_words, fg, bg);
        return;
    }
    u16 line[screen_width];
    for (int r = rows.first; r < rows.last; ++r) {
        const std::size_t row_offset = std::size_t(r) * std::size_t(xsize);
        u16* at = line;
        for (int k = 0; k < count; ++k) {
            const u16* const src = pieces[k].glyph + row_offset + pieces[k].first;
            const int width = pieces[k].width;
            if (width < 8) {
                for (int c = 0; c < width; ++c) at[c] = src[c];
            } else if (width <= 16) {
                // The game's cells, 9 wide: eight words and the last eight,
                // with no loop around them.
                std::memcpy(at, src, 8 * sizeof(u16));
                std::memcpy(at + width - 8, src + width - 8, 8 * sizeof(u16));
            } else {
                std::memcpy(at, src, std::size_t(width) * sizeof(u16));
            }
            at += width;
        }
        paint_run(line, frame + std::size_t(y + r) * screen_width + std::size_t(run_x), run_words, fg, bg);
    }
}

void draw_picture(u16* frame, int xpos, int ypos, int width, int high, const u16* data, float rad_ang,
                  float rapport) {
    if (!frame || !data || width <= 0 || high <= 0) return;
    if (rad_ang != 0.0f || rapport != 1.0f)
        return draw_turned(frame, xpos, ypos, width, high, data, rad_ang, rapport);

    const Span rows = visible(ypos, high, screen_high);
    const Span cols = visible(xpos, width, screen_width);
    if (rows.empty() || cols.empty()) return;
    for (int r = rows.first; r < rows.last; ++r) {
        const u16* const src = data + std::size_t(r) * std::size_t(width);
        u16* const dst = frame + std::size_t(ypos + r) * screen_width + std::size_t(xpos);
        if (cols.last - cols.first < 8) {
            for (int c = cols.first; c < cols.last; ++c)
                if (src[c] != GRRLIB_magenta) dst[c] = src[c];
            continue;
        }
        // As in draw_text, the last eight overlapping the ones before: a
        // word drawn again is the picture's word again, and a keyed word
        // puts back what is under it, which the first time left alone.
#ifdef KIT_WIDE_STORES
        if (wide_stores && cols.last - cols.first >= 16) {
            copy_row_wide(src, dst, cols.first, cols.last);
            continue;
        }
#endif
        for (int c = cols.first; c + 8 < cols.last; c += 8) copy_eight(src + c, dst + c);
        copy_eight(src + cols.last - 8, dst + cols.last - 8);
    }
}

// Turns the picture by rad_ang and scales it by rapport about its centre.
//
// Coordinates are continuous: source pixel (i, j) covers [i, i + 1) x
// [j, j + 1), so the picture's centre is (width / 2, high / 2), and it stays
// where the unturned picture's centre would be, (xpos + width / 2,
// ypos + high / 2). Each screen pixel's centre is mapped back through the
// inverse turn and scale; the source pixel under that point, rounded down, is
// drawn unless it is the key or lies outside the picture. With y growing
// downwards a positive angle turns the picture clockwise on the screen.
//
// The inverse map is [a b; -b a] / 65536, a = cos / zoom and b = sin / zoom
// rounded to 16.16, applied to 16.16 offsets. At angle 0 and zoom 2 the
// offsets halve exactly, so every source pixel becomes a 2 x 2 block.
void draw_turned(u16* frame, int xpos, int ypos, int width, int high, const u16* data,
                 float rad_ang, float rapport) {
    if (!std::isfinite(rad_ang) || !std::isfinite(rapport) || !(rapport > 0.0f)) return;
    if (width > max_turned_side || high > max_turned_side) return;

    const double angle = rad_ang;
    const double zoom = rapport;
    const double a_real = std::cos(angle) / zoom * double(fix_one);
    const double b_real = std::sin(angle) / zoom * double(fix_one);
    if (std::fabs(a_real) > double(max_coefficient) || std::fabs(b_real) > double(max_coefficient))
        return;
    const std::int64_t a = std::llround(a_real);
    const std::int64_t b = std::llround(b_real);
    // A zoom so large that the coefficients round to nothing cannot be mapped back.
    if (a == 0 && b == 0) return;

    // The screen rectangle that can hold any drawn pixel: the box around the
    // turned picture under the rounded coefficients themselves, with a
    // margin for the rounding down of each mapped point.
    const double det = double(a) * double(a) + double(b) * double(b);
    const double half_w = width / 2.0;
    const double half_h = high / 2.0;
    const double reach_x =
        double(fix_one) * (std::fabs(double(a)) * half_w + std::fabs(double(b)) * half_h) / det;
    const double reach_y =
        double(fix_one) * (std::fabs(double(b)) * half_w + std::fabs(double(a)) * half_h) / det;
    const double centre_x = xpos + half_w;
    const double centre_y = ypos + half_h;
    const double margin = 2.0;
    const double left = std::max(std::floor(centre_x - reach_x - margin), 0.0);
    const double right = std::min(std::ceil(centre_x + reach_x + margin), double(screen_width - 1));
    const double top = std::max(std::floor(centre_y - reach_y - margin), 0.0);
    const double bottom = std::min(std::ceil(centre_y + reach_y + margin), double(screen_high - 1));
    if (left > right || top > bottom) return;
    const int x0 = int(left);
    const int x1 = int(right);
    const int y0 = int(top);
    const int y1 = int(bottom);

    // 16.16 positions of the centres, on the screen and in the picture.
    const std::int64_t screen_cx =
        (std::int64_t(xpos) << fix_shift) + std::int64_t(width) * fix_half;
    const std::int64_t screen_cy =
        (std::int64_t(ypos) << fix_shift) + std::int64_t(high) * fix_half;
    const std::int64_t source_cx = std::int64_t(width) * fix_half;
    const std::int64_t source_cy = std::int64_t(high) * fix_half;
    const std::uint64_t source_w = std::uint64_t(width) << fix_shift;
    const std::uint64_t source_h = std::uint64_t(high) << fix_shift;

    const std::int64_t u0 = (std::int64_t(x0) << fix_shift) + fix_half - screen_cx;
    for (int y = y0; y <= y1; ++y) {
        const std::int64_t v = (std::int64_t(y) << fix_shift) + fix_half - screen_cy;
        // One screen pixel to the right moves u by exactly one, so the
        // source point moves by (a, -b) with no further rounding.
        std::int64_t sx = source_cx + ((a * u0 + b * v) >> fix_shift);
        std::int64_t sy = source_cy + ((a * v - b * u0) >> fix_shift);
        u16* const dst = frame + std::size_t(y) * screen_width;
        for (int x = x0; x <= x1; ++x, sx += a, sy -= b) {
            if (std::uint64_t(sx) >= source_w || std::uint64_t(sy) >= source_h) continue;
            const u16 word = data[std::size_t(sy >> fix_shift) * std::size_t(width) +
                                  std::size_t(sx >> fix_shift)];
            if (word != GRRLIB_magenta) dst[x] = word;
        }
    }
}

// ------------------------------------------------------ drawing on demand
//
// Every pass of the game starts by filling the whole frame, so its picture
// is the fill and the calls after it, whatever came before. Once the game
// has started the kit, it keeps those calls, a few hundred bytes a pass,
// instead of carrying them out, and the console calls the painter when
// something looks at the picture. The painter draws only a list that
// differs from the one the frame already holds, and the generation it
// returns tells the console so without a look at the frame. A pass that
// nobody looks at is not even kept.

enum class Op : u8 { Pixel, Fill, Line, Rectangle, Text, Picture };

// Far more than a pass of the game takes; a picture of more calls is drawn
// as it comes, as before the kit started.
constexpr std::size_t list_capacity = 64 * 1024;

// A list of calls, each its kind and then its arguments byte after byte,
// with no padding: the same calls always make the same bytes.
struct CallList {
    std::size_t size = 0;
    unsigned char bytes[list_capacity];

    bool same_as(const CallList& other) const {
        return size == other.size && std::memcmp(bytes, other.bytes, size) == 0;
    }
};

template <class T>
std::size_t sizes(const T&) {
    return sizeof(T);
}
template <class T, class... More>
std::size_t sizes(const T&, const More&... more) {
    return sizeof(T) + sizes(more...);
}

template <class T>
void put(unsigned char*& at, const T& value) {
    std::memcpy(at, &value, sizeof value);
    at += sizeof value;
}

template <class T>
T take(const unsigned char*& at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

enum class Mode {
    AtOnce,    // every call draws into the frame as it comes
    Keeping,   // calls go on the list
    Skipping,  // calls are dropped: nobody looks at this picture
};

struct Kit {
    Mode mode = Mode::AtOnce;
    CallList kept;                    // the picture since its fill
    CallList drawn;                   // what the frame holds, when drawn_valid
    bool drawn_valid = false;
    const u16* drawn_into = nullptr;
    u64 generation = 1;               // the frame's, as the painter returns it
};

Kit kit;

void run(const CallList& list, u16* frame) {
    const unsigned char* at = list.bytes;
    const unsigned char* const end = list.bytes + list.size;
    while (at < end) {
        switch (take<Op>(at)) {
        case Op::Pixel: {
            const int x = take<int>(at);
            const int y = take<int>(at);
            draw_pixel(frame, x, y, take<u16>(at));
            break;
        }
        case Op::Fill: fill_screen(frame, take<u16>(at)); break;
        case Op::Line: {
            const s16 x1 = take<s16>(at);
            const s16 y1 = take<s16>(at);
            const s16 x2 = take<s16>(at);
            const s16 y2 = take<s16>(at);
            draw_line(frame, x1, y1, x2, y2, take<u16>(at));
            break;
        }
        case Op::Rectangle: {
            const int x = take<int>(at);
            const int y = take<int>(at);
            const int hight = take<int>(at);
            const int widht = take<int>(at);
            const u16 color = take<u16>(at);
            draw_rectangle(frame, x, y, hight, widht, color, take<u8>(at));
            break;
        }
        case Op::Text: {
            const int x = take<int>(at);
            const int y = take<int>(at);
            const int xsize = take<int>(at);
            const int ysize = take<int>(at);
            const u16* const tdata = take<const u16*>(at);
            const u16 fg = take<u16>(at);
            const u16 bg = take<u16>(at);
            const std::size_t length = take<u32>(at);
            draw_text(frame, x, y, xsize, ysize, at, length, tdata, fg, bg);
            at += length;
            break;
        }
        case Op::Picture: {
            const int x = take<int>(at);
            const int y = take<int>(at);
            const int width = take<int>(at);
            const int high = take<int>(at);
            const u16* const data = take<const u16*>(at);
            const float angle = take<float>(at);
            draw_picture(frame, x, y, width, high, data, angle, take<float>(at));
            break;
        }
        }
    }
}

// Makes room for `bytes` more on the list. When there is none, the list so
// far is drawn and the picture goes on at once: false.
bool room_for(std::size_t bytes) {
    if (bytes <= list_capacity - kit.kept.size) return true;
    run(kit.kept, GRRLIB_buffer);
    kit.kept.size = 0;
    kit.drawn_valid = false;
    kit.mode = Mode::AtOnce;
    return false;
}

// Keeps a call with these arguments and then `length` bytes from `tail`;
// false when it must be drawn at once.
template <class... Args>
bool keep_with(const unsigned char* tail, std::size_t length, Op op, const Args&... args) {
    if (!room_for(sizes(op, args...) + length)) return false;
    unsigned char* at = kit.kept.bytes + kit.kept.size;
    put(at, op);
    (put(at, args), ...);
    if (length > 0) std::memcpy(at, tail, length);
    kit.kept.size = std::size_t(at - kit.kept.bytes) + length;
    return true;
}

template <class... Args>
bool keep(Op op, const Args&... args) {
    return keep_with(nullptr, 0, op, args...);
}

u64 paint() {
    switch (kit.mode) {
    case Mode::Skipping: return 0;
    case Mode::AtOnce:
        // Drawn as it came: whether the words changed is not known.
        kit.drawn_valid = false;
        return ++kit.generation;
    case Mode::Keeping: break;
    }
    u16* const frame = GRRLIB_buffer;
    if (kit.drawn_valid && kit.drawn_into == frame && kit.kept.same_as(kit.drawn)) return kit.generation;
    run(kit.kept, frame);
    kit.drawn.size = kit.kept.size;
    std::memcpy(kit.drawn.bytes, kit.kept.bytes, kit.kept.size);
    kit.drawn_valid = frame != nullptr;
    kit.drawn_into = frame;
    return ++kit.generation;
}

}  // namespace

// For the kit's tests, which declare it themselves: whether this run draws
// with the wide stores.
bool kit_wide_stores_in_use() { return wide_stores_in_use(); }

void GRRLIB_PutPixel(int x, int y, u16 color) {
    if (kit.mode == Mode::Skipping) return;
    if (kit.mode == Mode::Keeping && keep(Op::Pixel, x, y, color)) return;
    draw_pixel(GRRLIB_buffer, x, y, color);
}

void GRRLIB_FillScreen(u16 color) {
    // The picture starts afresh here: nothing drawn before shows through.
    kit.kept.size = 0;
    switch (console::display_drawing()) {
    case console::Drawing::Skip: kit.mode = Mode::Skipping; return;
    case console::Drawing::OnDemand:
        kit.mode = Mode::Keeping;
        keep(Op::Fill, color);
        return;
    case console::Drawing::AtOnce: break;
    }
    kit.mode = Mode::AtOnce;
    fill_screen(GRRLIB_buffer, color);
}

void GRRLIB_Line(s16 x1, s16 y1, s16 x2, s16 y2, u16 color) {
    if (kit.mode == Mode::Skipping) return;
    if (kit.mode == Mode::Keeping && keep(Op::Line, x1, y1, x2, y2, color)) return;
    draw_line(GRRLIB_buffer, x1, y1, x2, y2, color);
}

void GRRLIB_DrawRectangle(int x, int y, int hight, int widht, u16 color, u8 filled) {
    if (kit.mode == Mode::Skipping) return;
    if (kit.mode == Mode::Keeping && keep(Op::Rectangle, x, y, hight, widht, color, filled)) return;
    draw_rectangle(GRRLIB_buffer, x, y, hight, widht, color, filled);
}

void GRRLIB_Print(int x, int y, int xsize, int ysize, const char* text, const u16* tdata, u16 fg,
                  u16 bg) {
    if (kit.mode == Mode::Skipping || !text) return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const std::size_t length = std::strlen(text);
    // The text goes on the list after the arguments: the game may change it
    // before the picture is drawn.
    if (kit.mode == Mode::Keeping &&
        keep_with(bytes, length, Op::Text, x, y, xsize, ysize, tdata, fg, bg, u32(length)))
        return;
    draw_text(GRRLIB_buffer, x, y, xsize, ysize, bytes, length, tdata, fg, bg);
}

void GRRLIB_DrawImg(int xpos, int ypos, int width, int high, const u16* data, float rad_ang,
                    float rapport) {
    if (kit.mode == Mode::Skipping) return;
    if (kit.mode == Mode::Keeping && keep(Op::Picture, xpos, ypos, width, high, data, rad_ang, rapport))
        return;
    draw_picture(GRRLIB_buffer, xpos, ypos, width, high, data, rad_ang, rapport);
}

void GRRLIB_InitVideo() {
    console::display_open();
    VIDEO_WaitVSync();
}

void GRRLIB_Start() {
    // Until a fill begins a picture, the frame is whatever the game put there.
    kit.mode = Mode::AtOnce;
    kit.kept.size = 0;
    kit.drawn_valid = false;
    console::display_attach(GRRLIB_buffer, &paint);
}

void GRRLIB_Render() { console::display_present(GRRLIB_buffer); }
