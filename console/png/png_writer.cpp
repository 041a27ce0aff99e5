#include "png/png_writer.h"

#include "console/frame.h"
#include "io/file.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace console::png {

namespace {

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

void append(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<png_byte>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void no_flush(png_structp) {}

// libpng's own handlers print to standard error; the program's message is
// its one line, so these say nothing and only give up.
[[noreturn]] void give_up(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignore_warning(png_structp, png_const_charp) {}

// libpng reports trouble through longjmp; everything it touches lives in
// the caller's frame, so nothing is skipped that needs a destructor.
bool encode(const u16* frame, std::vector<png_byte>& row, std::vector<png_byte>& out) {
    PngWriter w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, give_up, ignore_warning);
    if (!w.png) return false;
    w.info = png_create_info_struct(w.png);
    if (!w.info) return false;
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_set_write_fn(w.png, &out, append, no_flush);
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

bool write_frame_png(const std::string& path, const u16* frame, std::string& reason, bool* stopped) {
    if (stopped) *stopped = false;
    // The whole picture is made in memory, then written in one go to a
    // temporary file beside it that takes its name once it is whole: the
    // name never stands for half a picture, whenever the program stops.
    std::vector<png_byte> row(kFrameWidth * 3);
    std::vector<png_byte> bytes;
    bytes.reserve(64 * 1024);
    if (!encode(frame, row, bytes)) {
        reason = "the picture could not be encoded";
        return false;
    }
    io::File file;
    if (!file.create_beside(path, kTempTag) || !file.write(bytes.data(), bytes.size()) || !file.commit()) {
        reason = file.reason();
        if (stopped) *stopped = file.stopped();
        file.discard();
        return false;
    }
    return true;
}

}  // namespace console::png
