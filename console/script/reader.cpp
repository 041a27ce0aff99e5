#include "script/reader.h"

#include "script/buttons.h"
#include "script/escape.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace console::script {

namespace {

// Bytes read from the script at a time.
constexpr std::size_t kChunk = 64 * 1024;

// The bytes of a field that are kept. Every button at once takes 46; a
// longer field is refused, so a line of any length costs no more memory.
constexpr std::size_t kKept = 64;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The fields a line may have, and one more to name in the complaint.
constexpr int kFields = 4;

// The bytes of a comment that are kept for a recording's own comments.
constexpr std::size_t kCommentKept = 128;

// A recording's own comments; any other comment says nothing to the reader.
void read_recording_comment(const std::string& text, s64 line_number, ScriptInfo& info) {
    char word[16] = {};
    int hz = 0, used = 0;
    long long pass = -1;
    if (line_number == 1 &&
        std::sscanf(text.c_str(), "# tarv %*s recording, video %d %n", &hz, &used) == 1 &&
        static_cast<size_t>(used) == text.size() && (hz == 50 || hz == 60)) {
        info.video_hz = hz;
    } else if (std::sscanf(text.c_str(), "# end: stopped %15s %n", word, &used) == 1) {
        const std::string rest = text.substr(used);
        const char* form = nullptr;
        bool before = false;
        if (std::string_view(word) == "before") {
            form = "the scan of pass %lld %n";
            before = true;
        } else if (std::string_view(word) == "at") {
            form = "the vertical blank of pass %lld %n";
        }
        used = 0;
        if (form && std::sscanf(rest.c_str(), form, &pass, &used) == 1 &&
            static_cast<size_t>(used) == rest.size() && pass >= 0 && pass <= kMaxPass) {
            info.stop_pass = pass;
            info.stop_before_scan = before;
        }
    }
}

}  // namespace

// The line being read: its first fields, each cut to kKept bytes.
struct ScriptReader::Fields {
    struct Field {
        char text[kKept];
        std::size_t kept = 0;
        std::size_t length = 0;

        bool whole() const { return length == kept; }
        std::string_view view() const { return {text, kept}; }
        // As a message shows it.
        std::string shown() const { return escaped(view()) + (whole() ? "" : "..."); }
        // Between single quotes; built by appending, since "'" + shown()
        // sets off a false overlap warning of GCC 12 at -O3.
        std::string quoted() const {
            std::string text(1, '\'');
            text += shown();
            text += '\'';
            return text;
        }
    };
    Field field[kFields];
    int count = 0;
    Field* current = nullptr;  // the field being read, null between fields and past the kept ones
    bool in_comment = false;
    bool keeping_comment = false;  // a comment that begins its line, for ScriptInfo

    void reset() {
        count = 0;
        current = nullptr;
        in_comment = false;
        keeping_comment = false;
    }
};

ScriptReader::ScriptReader(ScriptBytes bytes, std::string name, ScriptInfo* info)
    : bytes_(std::move(bytes)),
      name_(std::move(name)),
      buffer_(kChunk),
      fields_(std::make_unique<Fields>()),
      info_(info) {}

ScriptReader::~ScriptReader() = default;

bool ScriptReader::fill() {
    at_ = size_ = 0;
    if (ended_) return false;
    const long n = bytes_(buffer_.data(), buffer_.size());
    if (n <= 0) {
        ended_ = true;
        if (n < 0) read_errno_ = errno ? errno : EIO;
        return false;
    }
    size_ = static_cast<std::size_t>(n);
    return true;
}

ScriptReader::Result ScriptReader::next(ScriptLine& line, std::string& error) {
    if (!started_) {
        started_ = true;
        // The mark may come in pieces from a pipe.
        while (size_ < kByteOrderMark.size() && !ended_) {
            const long n = bytes_(buffer_.data() + size_, buffer_.size() - size_);
            if (n <= 0) {
                ended_ = true;
                if (n < 0) read_errno_ = errno ? errno : EIO;
            } else {
                size_ += static_cast<std::size_t>(n);
            }
        }
        if (std::string_view(buffer_.data(), size_).starts_with(kByteOrderMark)) at_ = kByteOrderMark.size();
    }
    Fields& f = *fields_;
    for (;;) {
        if (at_ == size_ && !fill()) {
            if (read_errno_) {
                error = escaped(name_) + ": cannot read: " + std::strerror(read_errno_);
                return Bad;
            }
            // The last line may lack its line end.
            if (f.count == 0) {
                if (f.keeping_comment) {
                    ++line_number_;
                    read_recording_comment(comment_, line_number_, *info_);
                    f.keeping_comment = false;
                }
                return End;
            }
            ++line_number_;
            return finish_line(line, error);
        }
        // The bytes at hand, in a loop of their own: this is where a long
        // script spends its time. The line's state is kept in locals, which
        // the byte stores into the fields cannot be assumed to overwrite.
        const char* p = buffer_.data() + at_;
        const char* const end = buffer_.data() + size_;
        int count = f.count;
        Fields::Field* field = f.current;
        bool in_comment = f.in_comment;
        while (p < end) {
            if (in_comment) {
                const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
                const char* stop = nl ? static_cast<const char*>(nl) : end;
                if (f.keeping_comment && comment_.size() < kCommentKept)
                    comment_.append(p, std::min<std::size_t>(stop - p, kCommentKept - comment_.size()));
                if (!nl) {
                    p = end;
                    break;
                }
                p = stop;
            }
            const char c = *p++;
            switch (c) {
            case '\n':
                ++line_number_;
                if (count == 0) {
                    if (f.keeping_comment) {
                        read_recording_comment(comment_, line_number_, *info_);
                        f.keeping_comment = false;
                    }
                    in_comment = false;
                    field = nullptr;
                    continue;
                }
                f.keeping_comment = false;
                at_ = static_cast<std::size_t>(p - buffer_.data());
                f.count = count;
                return finish_line(line, error);
            case ' ':
            case '\t':
            case '\r':
            case '\v':
            case '\f':
                field = nullptr;
                continue;
            case '#':
                if (!in_comment && count == 0 && info_) {
                    f.keeping_comment = true;
                    comment_.assign(1, '#');
                }
                in_comment = true;
                field = nullptr;
                continue;
            default: break;
            }
            if (!field) {
                if (count == kFields) continue;  // past the field that is named in the complaint
                field = &f.field[count++];
                field->kept = field->length = 0;
            }
            if (field->kept < kKept) field->text[field->kept++] = c;
            ++field->length;
        }
        at_ = size_;
        f.count = count;
        f.current = field;
        f.in_comment = in_comment;
    }
}

ScriptReader::Result ScriptReader::finish_line(ScriptLine& line, std::string& error) {
    Fields& f = *fields_;
    const int count = f.count;
    f.reset();
    auto fail = [&](const std::string& why) {
        error = escaped(name_) + ":" + std::to_string(line_number_) + ": " + why;
        return Bad;
    };
    if (count < 3) return fail("expected PASS REMOTE STATE, e.g. '120 1 DOWN+A'");
    if (count > 3) return fail("unexpected '" + f.field[3].shown() + "' after the state");
    const Fields::Field& pass = f.field[0];
    const Fields::Field& remote = f.field[1];
    const Fields::Field& state = f.field[2];

    line = ScriptLine{};
    const char* end = pass.text + pass.kept;
    auto [stop, ec] = std::from_chars(pass.text, end, line.pass);
    if (!pass.whole() || ec != std::errc() || stop != end || line.pass < 0 || line.pass > kMaxPass)
        return fail(pass.quoted() + " is not a pass index from 0 to 1000000000");
    if (line.pass < previous_pass_)
        return fail("pass " + std::string(pass.view()) + " comes after pass " + std::to_string(previous_pass_) +
                    "; lines must be in pass order");
    previous_pass_ = line.pass;

    if (remote.length == 1 && (remote.text[0] == '1' || remote.text[0] == '2')) line.remote = remote.text[0] - '0';
    else return fail(remote.quoted() + " is not a remote (1 or 2)");

    if (!state.whole())
        return fail("the state '" + state.shown() + "' is too long (" + std::to_string(state.length) + " bytes)");
    if (state.view() == "connect") {
        line.kind = ScriptLine::Connect;
    } else if (state.view() == "disconnect") {
        line.kind = ScriptLine::Disconnect;
    } else if (state.view() == "-") {
        line.kind = ScriptLine::Buttons;
    } else {
        line.kind = ScriptLine::Buttons;
        std::string why;
        if (!parse_buttons(state.view(), line.buttons, why)) return fail(why);
    }
    return Line;
}

bool parse_input_script(std::istream& in, const std::string& name, std::vector<ScriptLine>& out,
                        std::string& error) {
    ScriptInfo info;
    return parse_input_script(in, name, out, info, error);
}

bool parse_input_script(std::istream& in, const std::string& name, std::vector<ScriptLine>& out,
                        ScriptInfo& info, std::string& error) {
    ScriptReader reader(
        [&in](char* buf, std::size_t size) -> long {
            in.read(buf, static_cast<std::streamsize>(size));
            const long n = static_cast<long>(in.gcount());
            if (n == 0 && in.bad()) {
                errno = EIO;
                return -1;
            }
            return n;
        },
        name, &info);
    ScriptLine line;
    for (;;) {
        switch (reader.next(line, error)) {
        case ScriptReader::Line: out.push_back(line); break;
        case ScriptReader::End: return true;
        case ScriptReader::Bad: return false;
        }
    }
}

}  // namespace console::script
