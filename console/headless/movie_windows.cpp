// Windows: no movie yet. The movie's encoder is ffmpeg, joined through a
// pipe of pictures and a descriptor of sound that the Windows build does
// not make yet; --movie says so before the run starts, and every other
// output is written.
#include "headless/movie.h"

namespace console::headless {

FramePipe::~FramePipe() = default;
MovieWriter::~MovieWriter() = default;

bool MovieWriter::open(const std::string&, int, std::string& error) {
    error = "--movie: the Windows build of tarv makes no movies yet; make one from its --frames and --wav with ffmpeg";
    return false;
}

bool MovieWriter::add_pass(const u16*, u64, const s16*, int, std::string& reason) {
    reason = "no movie is being made";
    return false;
}

bool MovieWriter::close(std::string&) { return true; }

}  // namespace console::headless
