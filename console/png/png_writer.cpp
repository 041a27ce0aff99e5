#include "png/png_writer.h"

#include "console/frame.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace console::png {

namespace {

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

// libpng reports trouble through longjmp; everything it touches lives in
// the caller's frame, so nothing is skipped that needs a destructor.
bool encode(std::FILE* file, const u16* frame, std::vector<png_byte>& row) {
    PngWriter w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!w.png) return false;
    w.info = png_create_info_struct(w.png);
    if (!w.info) return false;
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_init_io(w.png, file);
    // Frames are mostly flat colour: the fastest level already packs them well.
    png_set_compression_level(w.png, 1);
    png_set_IHDR(w.png, w.info, kFrameWidth, kFrameHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    for (int y = 0; y < kFrameHeight; ++y) {
        const u16* words = frame + static_cast<std::size_t>(y) * kFrameWidth;
        widen_words(words, kFrameWidth, row.data(), 3);
        png_write_row(w.png, row.data());
    }
    png_write_end(w.png, nullptr);
    return true;
}

}  // namespace

bool write_frame_png(const std::string& path, const u16* frame, std::string& reason) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        reason = std::strerror(errno);
        return false;
    }
    std::vector<png_byte> row(kFrameWidth * 3);
    errno = 0;
    bool ok = encode(file, frame, row) && std::fflush(file) == 0 && !std::ferror(file);
    int err = errno;
    if (std::fclose(file) != 0) {
        if (ok) err = errno;
        ok = false;
    }
    if (!ok) {
        reason = err ? std::strerror(err) : "the picture could not be encoded";
        // Half a picture is no picture: leave none rather than a broken file.
        std::remove(path.c_str());
    }
    return ok;
}

}  // namespace console::png
