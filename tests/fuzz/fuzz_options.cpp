// The command line on any arguments: the bytes are split into arguments at
// each NUL. A bad command line gets a message; a good one leaves options
// that the rest of the program may take as they are.
#include "program/command_line.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "command line parser: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args{"tarv"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (!current.empty()) args.push_back(current);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    console::core::Options opts;
    std::string error;
    if (!console::program::parse_options(static_cast<int>(args.size()), argv.data(), opts, error)) {
        if (error.empty()) broken("refused without a message");
        return 0;
    }
    if (opts.video_hz != 50 && opts.video_hz != 60) broken("accepted a video rate other than 50 or 60");
    if (opts.passes < 1) broken("accepted fewer than one pass");
    if (opts.scale < 0 || opts.scale > 16) broken("accepted a scale outside 1 to 16");
    if (opts.frames_dir.empty()) broken("accepted an empty pictures folder");
    for (const console::core::PassRange& r : opts.frames)
        if (r.first < 0 || r.last < r.first) broken("accepted a pass range that is empty or negative");
    return 0;
}
