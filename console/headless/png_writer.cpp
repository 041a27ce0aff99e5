/*
 * Widens an RGB565 frame row by row into 24-bit pixels and streams them through libpng into a
 * file. FileCloser closes the handle on every return, but the libpng structs are destroyed by hand
 * on each path. Failures come back as false with a message in error.
 */
#include "console/headless/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace console {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct FileCloser {
    std::FILE* f;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
};

}  // namespace

bool write_frame_png(const std::string& path, const u16* frame, std::string& error) {
    FileCloser file{std::fopen(path.c_str(), "wb")};
    if (!file.f) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Covers both allocations, since info is also null when png is; the destroy call accepts a
    // null png.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory writing '" + path + "'";
        return false;
    }
    // Built before setjmp, so a jump back from libpng finds it alive and the return still frees
    // it.
    std::vector<png_byte> row(kWidth * 3);
    // libpng reports errors in the calls below by jumping back here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "cannot write '" + path + "'";
        return false;
    }
    png_init_io(png, file.f);
    // Frames are mostly flat colour: the fastest level already packs them well.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            Rgb8 c = widen_rgb565(frame[y * kWidth + x]);
            row[x * 3] = c.r;
            row[x * 3 + 1] = c.g;
            row[x * 3 + 2] = c.b;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Pushes out buffered bytes now, because FileCloser ignores what fclose returns.
    if (std::fflush(file.f) != 0 || std::ferror(file.f)) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace console
