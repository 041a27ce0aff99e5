// The movie's pictures as its encoder takes them: Y'CbCr 4:2:0, studio range
// of BT.601, from the colours the headless pictures have.
#include "headless/yuv.h"

#include "console/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using console::kFrameHeight;
using console::kFramePixels;
using console::kFrameWidth;

// The rounded integer form of BT.601's studio-range matrix on 8-bit R'G'B'
// (coefficients 65.481, 128.553, 24.966 and so on, times 256 / 255 and
// rounded), with the 2 x 2 mean of the chroma rounded half up.
struct Expected {
    std::vector<u8> y, cb, cr;
};

Expected by_the_formula(const std::vector<u16>& frame) {
    Expected e;
    for (u16 w : frame) {
        const console::Rgb8 c = console::widen_rgb565(w);
        e.y.push_back(static_cast<u8>(16 + (66 * c.r + 129 * c.g + 25 * c.b + 128) / 256));
    }
    for (int by = 0; by < kFrameHeight; by += 2)
        for (int bx = 0; bx < kFrameWidth; bx += 2) {
            int cb = 0, cr = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const console::Rgb8 c = console::widen_rgb565(frame[(by + dy) * kFrameWidth + bx + dx]);
                    cb += -38 * c.r - 74 * c.g + 112 * c.b;
                    cr += 112 * c.r - 94 * c.g - 18 * c.b;
                }
            e.cb.push_back(static_cast<u8>(128 + static_cast<int>(std::floor((cb + 512) / 1024.0))));
            e.cr.push_back(static_cast<u8>(128 + static_cast<int>(std::floor((cr + 512) / 1024.0))));
        }
    return e;
}

void expect_converted(const std::vector<u16>& frame) {
    std::vector<u8> out(console::headless::yuv420_bytes(), 0xA5);
    ASSERT_EQ(out.size(), kFramePixels * 3 / 2);
    console::headless::to_yuv420(frame.data(), out.data());
    const Expected e = by_the_formula(frame);
    int wrong = 0;
    for (size_t i = 0; i < kFramePixels && wrong < 5; ++i)
        if (out[i] != e.y[i]) {
            ADD_FAILURE() << "Y of pixel " << i << " (word 0x" << std::hex << frame[i] << std::dec << "): "
                          << int(out[i]) << ", want " << int(e.y[i]);
            ++wrong;
        }
    for (size_t i = 0; i < kFramePixels / 4 && wrong < 5; ++i) {
        if (out[kFramePixels + i] != e.cb[i] || out[kFramePixels * 5 / 4 + i] != e.cr[i]) {
            ADD_FAILURE() << "chroma of block " << i << ": " << int(out[kFramePixels + i]) << ", "
                          << int(out[kFramePixels * 5 / 4 + i]) << ", want " << int(e.cb[i]) << ", "
                          << int(e.cr[i]);
            ++wrong;
        }
    }
}

// All 65,536 words, each filling a 2 x 2 block of its own.
TEST(Yuv420, EveryWordAsABlock) {
    std::vector<u16> frame(kFramePixels, 0);
    for (int i = 0; i < 65536; ++i) {
        const int bx = (i % (kFrameWidth / 2)) * 2, by = (i / (kFrameWidth / 2)) * 2;
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) frame[(by + dy) * kFrameWidth + bx + dx] = static_cast<u16>(i);
    }
    expect_converted(frame);
}

// Blocks of four different words, where the chroma sums go below zero and
// round down.
TEST(Yuv420, RandomFrames) {
    std::mt19937 rng(7);
    for (int k = 0; k < 4; ++k) {
        std::vector<u16> frame(kFramePixels);
        for (u16& w : frame) w = static_cast<u16>(rng());
        expect_converted(frame);
    }
}

// A picture is mostly flat colour, which takes a shorter way: pieces of
// sixteen columns by two rows each of one word, every word in turn; and
// pieces that are one word but for one pixel, at each of the 32 places,
// which must take the long way.
TEST(Yuv420, FlatPiecesAndPiecesOnePixelOff) {
    constexpr int kPieceW = 16, kPieceH = 2;
    constexpr int kPieces = (kFrameWidth / kPieceW) * (kFrameHeight / kPieceH);
    auto piece_at = [](std::vector<u16>& frame, int piece, u16 word) {
        const int x = (piece % (kFrameWidth / kPieceW)) * kPieceW, y = (piece / (kFrameWidth / kPieceW)) * kPieceH;
        for (int dy = 0; dy < kPieceH; ++dy)
            for (int dx = 0; dx < kPieceW; ++dx) frame[(y + dy) * kFrameWidth + x + dx] = word;
        return (y * kFrameWidth) + x;
    };
    for (int first = 0; first < 65536; first += kPieces) {
        std::vector<u16> frame(kFramePixels, 0);
        for (int i = 0; i < kPieces; ++i) piece_at(frame, i, static_cast<u16>((first + i) & 0xFFFF));
        expect_converted(frame);
    }
    std::mt19937 rng(11);
    std::vector<u16> frame(kFramePixels, 0);
    for (int i = 0; i < kPieces; ++i) {
        const u16 word = static_cast<u16>(rng());
        const int at = piece_at(frame, i, word);
        const int odd = i % (kPieceW * kPieceH);
        frame[at + (odd / kPieceW) * kFrameWidth + odd % kPieceW] = static_cast<u16>(word ^ (1u << (rng() % 16)));
    }
    expect_converted(frame);
}

// The integers keep to BT.601's matrix: within one step of it everywhere.
TEST(Yuv420, WithinOneStepOfTheMatrix) {
    // Every seventh word, each over a run of 16 pixels on two rows, all in
    // one frame: a run of one word is the most the converter takes at once,
    // so each is converted as a whole frame of that word would be (a frame
    // a word made this case 150 s long under the sanitizers).
    constexpr int kRun = 16, kRunsPerRow = kFrameWidth / kRun;
    std::vector<u32> words;
    for (u32 w = 0; w < 65536; w += 7) words.push_back(w);
    ASSERT_LE(words.size(), kFramePixels / (2 * kRun));
    auto y_at = [&](size_t i) { return (i / kRunsPerRow) * 2 * kFrameWidth + (i % kRunsPerRow) * kRun; };
    auto chroma_at = [&](size_t i) { return (i / kRunsPerRow) * (kFrameWidth / 2) + (i % kRunsPerRow) * kRun / 2; };
    std::vector<u16> frame(kFramePixels, 0);
    for (size_t i = 0; i < words.size(); ++i)
        for (size_t row = 0; row < 2; ++row)
            std::fill_n(frame.begin() + static_cast<long>(y_at(i) + row * kFrameWidth), kRun, static_cast<u16>(words[i]));
    std::vector<u8> out(console::headless::yuv420_bytes());
    console::headless::to_yuv420(frame.data(), out.data());
    for (size_t i = 0; i < words.size(); ++i) {
        const u32 w = words[i];
        const console::Rgb8 c = console::widen_rgb565(static_cast<u16>(w));
        const double y = 16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255;
        const double cb = 128 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255;
        const double cr = 128 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255;
        ASSERT_LE(std::fabs(out[y_at(i)] - y), 1.0) << "word " << w;
        ASSERT_LE(std::fabs(out[kFramePixels + chroma_at(i)] - cb), 1.0) << "word " << w;
        ASSERT_LE(std::fabs(out[kFramePixels * 5 / 4 + chroma_at(i)] - cr), 1.0) << "word " << w;
    }
}

}  // namespace
