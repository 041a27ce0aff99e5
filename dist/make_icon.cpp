// Makes the program's icon from the title logo: its two bars and its ball,
// cut out and set on a black square as a tiny match, so that they still read
// at the small sizes where the logo's letters would not.
//   make_icon OUTPUT.png
#include "console/frame.h"
#include "img/logo.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kSize = 256;
constexpr int kScale = 3;

struct Piece {
    int x, y, w, h;  // in the logo
    int to_x, to_y;  // top-left corner in the icon
};

// The logo's left bar (top-left corner), ball (second letter's place) and
// right bar (bottom-right corner).
constexpr Piece kPieces[] = {
    {0, 0, 18, 36, 24, 28},
    {81, 25, 18, 19, 101, 100},
    {198, 36, 18, 36, 178, 120},
};

struct Rgba {
    png_byte r, g, b, a;
};

Rgba widen(u16 word) {
    const console::Rgb8 c = console::widen_rgb565(word);
    return {c.r, c.g, c.b, 255};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_icon OUTPUT.png\n", stderr);
        return 2;
    }
    std::vector<Rgba> icon(kSize * kSize, Rgba{0, 0, 0, 255});
    for (const Piece& p : kPieces) {
        for (int y = 0; y < p.h * kScale; ++y) {
            for (int x = 0; x < p.w * kScale; ++x) {
                const u16 word = logo_img[(p.y + y / kScale) * logo_width + p.x + x / kScale];
                icon[(p.to_y + y) * kSize + p.to_x + x] = widen(word);
            }
        }
    }

    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
        std::fclose(out);
        return 1;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, kSize, kSize, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kSize; ++y) png_write_row(png, reinterpret_cast<png_bytep>(&icon[y * kSize]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(out) == 0 ? 0 : 1;
}
