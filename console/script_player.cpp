/*
 * Plays a loaded script into the remotes: load parses the file, and feed, called with a rising
 * pass, hands over the lines that have come due. A cursor into the lines moves only forward, so
 * each line is used once.
 */
#include "console/script_player.h"

#include "console/wpad_reports.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace console {

ScriptPlayer::ScriptPlayer(std::vector<ScriptLine> lines, const ScriptInfo& info)
    : lines_(std::move(lines)) {
    if (!lines_.empty()) end_pass_ = lines_.back().pass + 1;
    // A last line at pass 120 gives 121. A stop at the blank of pass 200 raises that to 201, a
    // stop before its scan to 200.
    if (info.stop_pass >= 0)
        end_pass_ = std::max(end_pass_, info.stop_before_scan ? info.stop_pass : info.stop_pass + 1);
}

bool ScriptPlayer::load(const std::string& path, std::string& error) {
    std::ifstream in(path);
    // On Linux a directory can open as a stream and fail only when read.
    if (!in || std::filesystem::is_directory(path)) {
        error = "--input: cannot read '" + path + "'";
        return false;
    }
    std::vector<ScriptLine> lines;
    ScriptInfo info;
    // The player is replaced only after a full parse, so a bad script leaves it as it was.
    if (!parse_input_script(in, path, lines, info, error)) return false;
    *this = ScriptPlayer(std::move(lines), info);
    return true;
}

void ScriptPlayer::feed(s64 pass) {
    if (pass == 0) wpad_connect(0);  // remote 1 is on from the start
    const ScriptLine* last[2] = {nullptr, nullptr};
    while (next_ < lines_.size() && lines_[next_].pass <= pass) {
        const ScriptLine& line = lines_[next_++];
        // When several lines are due for one remote, the last one wins.
        last[line.remote - 1] = &line;
    }
    for (int chan = 0; chan < 2; ++chan) {
        const ScriptLine* line = last[chan];
        if (!line) continue;
        switch (line->kind) {
        case ScriptLine::Connect: wpad_connect(chan); break;
        case ScriptLine::Disconnect: wpad_disconnect(chan); break;
        case ScriptLine::Buttons: wpad_report(chan, line->buttons); break;
        }
    }
}

}  // namespace console
