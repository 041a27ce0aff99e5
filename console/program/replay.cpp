#include "program/replay.h"

#include "script/reader.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace console::program {

using script::ScriptInfo;
using script::ScriptLine;
using script::ScriptReader;

namespace {

// The largest pass count --passes takes: the recording's end stops the run.
constexpr s64 kUnboundedPasses = script::kMaxPass;

// A recording says so on its first line; anything else is left unread here.
constexpr std::string_view kRecordingMark = "# tarv ";

}  // namespace

void adopt_recording_settings(core::Options& opts) {
    if (opts.input_path.empty()) return;
    // Only a file can be read twice: a pipe's script is the backend's alone.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(opts.input_path, ec)) return;
    std::FILE* file = std::fopen(opts.input_path.c_str(), "rb");
    if (!file) return;
    char start[64] = {};
    const size_t got = std::fread(start, 1, sizeof start - 1, file);
    if (!std::string_view(start, got).starts_with(kRecordingMark)) {
        std::fclose(file);
        return;
    }
    // A recording: its end line is its last comment. Reading it goes through
    // the same reader as the script itself, in memory that does not grow.
    std::rewind(file);
    ScriptInfo info;
    ScriptReader reader([file](char* buf, std::size_t size) -> long {
        const size_t n = std::fread(buf, 1, size, file);
        return std::ferror(file) ? -1 : static_cast<long>(n);
    }, opts.input_path, &info);
    ScriptLine line;
    std::string error;
    ScriptReader::Result result;
    while ((result = reader.next(line, error)) == ScriptReader::Line) {
    }
    std::fclose(file);
    if (result == ScriptReader::Bad) return;  // the backend refuses it, with the reason
    if (info.video_hz && !opts.video_given) opts.video_hz = info.video_hz;
    if (info.stop_pass < 0 || !opts.headless || opts.passes_given) return;
    opts.stopped_by_recording = true;
    if (info.stop_before_scan) {
        opts.stop_scan = info.stop_pass;
        opts.passes = kUnboundedPasses;
    } else {
        opts.passes = info.stop_pass + 1;
    }
}

}  // namespace console::program
