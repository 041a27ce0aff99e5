/*
 * Builds the lines of a script as text, each with its line end, and leaves the output to the
 * caller.
 */
#include "script/writer.h"

#include "script/buttons.h"

namespace console::script {

std::string line_text(s64 pass, int remote, ScriptLine::Kind kind, u32 buttons) {
    std::string state;
    switch (kind) {
    case ScriptLine::Connect: state = "connect"; break;
    case ScriptLine::Disconnect: state = "disconnect"; break;
    case ScriptLine::Buttons: state = buttons_text(buttons); break;
    }
    return std::to_string(pass) + ' ' + std::to_string(remote) + ' ' + state + '\n';
}

// The reader matches this wording with a scanf pattern that takes the version as one word; with a
// space in it, video_hz would stay unset.
std::string recording_header(std::string_view version, int video_hz) {
    return "# tarv " + std::string(version) + " recording, video " + std::to_string(video_hz) + "\n";
}

std::string recording_end(s64 pass, bool before_scan) {
    return (before_scan ? "# end: stopped before the scan of pass " : "# end: stopped at the vertical blank of pass ") +
           std::to_string(pass) + "\n";
}

}  // namespace console::script
