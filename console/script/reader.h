// Reading the button script: the text format of --input and of recordings.
//
// One line per change: "PASS REMOTE STATE". PASS is the scan from which the
// line holds, REMOTE is 1 or 2, STATE is connect, disconnect, "-" (nothing
// held) or button names joined by "+". "#" starts a comment. Spaces, tabs
// and a carriage return before the line end (a script saved with CRLF line
// ends) separate fields; a UTF-8 byte-order mark at the start is skipped.
#pragma once

#include "console/types.h"

#include <cstddef>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace console::script {

struct ScriptLine {
    enum Kind { Buttons, Connect, Disconnect };
    s64 pass;
    int remote;  // 1 or 2
    Kind kind;
    u32 buttons;  // WPAD_BUTTON_ bits, for Buttons
};

// The largest PASS a script may name; far beyond any real session, and
// within the 32 bits that online play sends.
inline constexpr s64 kMaxPass = 1'000'000'000;

// What a recording's comments say (script/writer.h); other scripts
// leave it as it is.
struct ScriptInfo {
    int video_hz = 0;                // first line "# tarv VERSION recording, video 50|60"; 0: none
    s64 stop_pass = -1;              // last "# end: stopped ..." line; -1: none
    bool stop_before_scan = false;   // ... before the scan of stop_pass, else at its vertical blank
};

// Where a script's bytes come from: puts up to `size` bytes in buf and
// returns how many, 0 at the end, or -1 when they cannot be had (errno
// says why).
using ScriptBytes = std::function<long(char* buf, std::size_t size)>;

// Reads a script one line at a time, in memory that does not grow with the
// script: a line of any length, or any number of lines, costs the same.
class ScriptReader {
public:
    // name: how messages call the script (its path as given). When info is
    // given, a recording's own comments are read into it as they pass.
    ScriptReader(ScriptBytes bytes, std::string name, ScriptInfo* info = nullptr);
    ~ScriptReader();

    enum Result { Line, End, Bad };
    // Line: the next line is in `line`. End: no more lines. Bad: a line is
    // wrong or the bytes could not be read; error says "NAME:LINE: what is
    // wrong" or "NAME: why it cannot be read", with the user's text escaped.
    Result next(ScriptLine& line, std::string& error);

private:
    struct Fields;
    bool fill();
    Result finish_line(ScriptLine& line, std::string& error);

    ScriptBytes bytes_;
    std::string name_;
    std::vector<char> buffer_;
    std::size_t at_ = 0, size_ = 0;
    bool started_ = false, ended_ = false;
    int read_errno_ = 0;
    std::unique_ptr<Fields> fields_;
    ScriptInfo* info_;
    std::string comment_;  // the start of a comment that begins its line, while info_ wants it
    s64 line_number_ = 0;
    s64 previous_pass_ = 0;
};

// Reads a whole script. On the first bad line returns false and sets error to
// "NAME:LINE: what is wrong".
bool parse_input_script(std::istream& in, const std::string& name, std::vector<ScriptLine>& out,
                        std::string& error);
bool parse_input_script(std::istream& in, const std::string& name, std::vector<ScriptLine>& out,
                        ScriptInfo& info, std::string& error);

}  // namespace console::script
