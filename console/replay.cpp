// What a replay takes from a recording's comments (console/recording.h).
#include "console/input_script.h"
#include "console/recording.h"

#include <fstream>
#include <string>
#include <vector>

namespace console {

namespace {

// The largest pass count --passes takes: the recording's end stops the run.
constexpr s64 kUnboundedPasses = 1'000'000'000;

}  // namespace

void adopt_recording_settings(Options& opts) {
    if (opts.input_path.empty()) return;
    std::ifstream in(opts.input_path);
    if (!in) return;
    std::vector<ScriptLine> lines;
    ScriptInfo info;
    std::string error;
    if (!parse_input_script(in, opts.input_path, lines, info, error)) return;
    if (info.video_hz && !opts.video_given) opts.video_hz = info.video_hz;
    if (info.stop_pass < 0 || !opts.headless || opts.passes_given) return;
    if (info.stop_before_scan) {
        opts.stop_scan = info.stop_pass;
        opts.passes = kUnboundedPasses;
    } else {
        opts.passes = info.stop_pass + 1;
    }
}

}  // namespace console
