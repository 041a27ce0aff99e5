// Makes the program's icon from the title logo: its two bars and its ball,
// cut out and set on a black square as a tiny match, so that they still read
// at the small sizes where the logo's letters would not.
//   make_icon OUTPUT.png [WINDOW_ICON.cpp]
// The second file, if named, is the same icon at 64 x 64 as the window's own
// (console/sdl/window_icon.h), built into the program.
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

constexpr int kWindowIconSize = 64;

// The icon at a quarter of its size, each pixel the mean of a 4 x 4 block,
// as C++ source.
bool write_window_icon(const char* path, const std::vector<Rgba>& icon) {
    constexpr int kStep = kSize / kWindowIconSize;
    FILE* out = std::fopen(path, "w");
    if (!out) return false;
    std::fputs("// Made by make_icon (dist/make_icon.cpp) from the title logo.\n"
               "#include \"sdl/window_icon.h\"\n\nnamespace console::sdl {\n\n"
               "const unsigned char kWindowIcon[kWindowIconBytes] = {\n",
               out);
    for (int y = 0; y < kWindowIconSize; ++y) {
        for (int x = 0; x < kWindowIconSize; ++x) {
            int sum[4] = {};
            for (int dy = 0; dy < kStep; ++dy) {
                for (int dx = 0; dx < kStep; ++dx) {
                    const Rgba& p = icon[(y * kStep + dy) * kSize + x * kStep + dx];
                    sum[0] += p.r;
                    sum[1] += p.g;
                    sum[2] += p.b;
                    sum[3] += p.a;
                }
            }
            for (int c = 0; c < 4; ++c) std::fprintf(out, "%d,", (sum[c] + kStep * kStep / 2) / (kStep * kStep));
        }
        std::fputs("\n", out);
    }
    std::fputs("};\n\n}  // namespace console::sdl\n", out);
    return std::fclose(out) == 0;
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fputs("usage: make_icon OUTPUT.png [WINDOW_ICON.cpp]\n", stderr);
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

    if (argc == 3 && !write_window_icon(argv[2], icon)) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[2]);
        return 1;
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
