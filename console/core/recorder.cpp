// The recording: the session written as it runs, as the input script that
// replays it.
//
// What a replay must reproduce is what the game sees: for each scan, whether
// each remote is connected, and its held and newly pressed buttons. So the
// recorder looks at the latch after every scan, not at the keys: keys that go
// down and up between two scans come out as the button held at one scan and
// let go at the next, exactly as the latch took them. It keeps shadow remotes
// that go through the same latch as a replay of the lines written so far
// would, and writes a line only when the shadow would part from the run;
// so the idle drop, which a replay may not meet at the same scan (its lines
// count as activity where the keys did not), is written as a disconnect
// exactly where the run had it, and nothing is written where the replay
// drops the remote by itself.
#include "core/recorder.h"

#include "core/confirmed.h"
#include "core/ending.h"
#include "core/state.h"
#include "core/video.h"
#include "core/wpad.h"
#include "script/escape.h"
#include "script/writer.h"

#include <optional>
#include <string>

namespace console::core {

namespace {

std::string line_text(s64 pass, int chan, const RemoteInput& item) {
    const script::ScriptLine::Kind kind = item.kind == RemoteInput::Connect      ? script::ScriptLine::Connect
                                          : item.kind == RemoteInput::Disconnect ? script::ScriptLine::Disconnect
                                                                                 : script::ScriptLine::Buttons;
    return script::line_text(pass, chan + 1, kind, item.buttons);
}

bool same_sample(const Remote& a, const Remote& b) {
    return a.connected == b.connected && a.held == b.held && a.down == b.down;
}

// Writes whole lines to the recording, at once: a line per change is a few
// bytes, and a recording must hold every scan so far whatever becomes of the
// program. A recording that cannot take them ends the run; what is in the
// file is whole lines and stays.
void put(const std::string& text) { put_lines(state().recording.file, text); }

// The shadow of one remote after the scan of `pass`, had the script this
// line (or none) for it there.
Remote replayed(const Remote& shadow, int chan, s64 pass, const std::optional<RemoteInput>& line) {
    Remote r = shadow;
    r.queue.clear();
    // A replay switches remote 1 on at the first scan by itself.
    if (chan == 0 && pass == 0) r.queue.push_back({RemoteInput::Connect, 0});
    if (line) r.queue.push_back(*line);
    latch(r, pass, state().wpad.idle_timeout_seconds);
    return r;
}

}  // namespace

bool start_recording(const std::string& path, std::string& error) {
    Recording& rec = state().recording;
    rec = Recording{};
    if (!rec.file.create(path)) {
        // A stop signal while a FIFO waited for its reader: no message.
        if (rec.file.stopped()) error.clear();
        else error = "--record: cannot write '" + script::escaped(path) + "': " + rec.file.reason();
        return false;
    }
    put(script::recording_header(TARV_VERSION, video_rate()));
    return rec.file.is_open();
}

void record_scan() {
    State& s = state();
    Recording& rec = s.recording;
    if (!rec.file.is_open()) return;
    // The shadow follows every pass played, again or not: a savestate keeps
    // it, so that a pass played again starts from the shadow it had. Only
    // the writing depends on whether the pass was written already.
    const s64 pass = s.video.pass;
    rec.last_scan = pass;
    std::string lines;
    for (int chan = 0; chan < 2; ++chan) {
        const Remote& live = s.wpad.remotes[chan];
        Remote& shadow = rec.shadow[chan];
        if (Remote r = replayed(shadow, chan, pass, std::nullopt); same_sample(r, live)) {
            shadow = std::move(r);
            continue;
        }
        // The line that makes the replay take what the run took. "connect"
        // reads better than "-" for a remote switched on with nothing held.
        std::optional<RemoteInput> chosen;
        RemoteInput candidates[2];
        int count = 0;
        if (!live.connected) {
            candidates[count++] = {RemoteInput::Disconnect, 0};
        } else {
            if (live.held == 0 && !shadow.connected) candidates[count++] = {RemoteInput::Connect, 0};
            candidates[count++] = {RemoteInput::Report, live.held};
        }
        Remote next;
        for (int i = 0; i < count && !chosen; ++i) {
            next = replayed(shadow, chan, pass, candidates[i]);
            if (same_sample(next, live)) chosen = candidates[i];
        }
        // A remote pulled out and plugged in again between two scans has no
        // line of its own: the nearest is its buttons.
        if (!chosen) {
            chosen = candidates[count - 1];
            next = replayed(shadow, chan, pass, chosen);
        }
        shadow = std::move(next);
        lines += line_text(pass, chan, *chosen);
    }
    if (!lines.empty()) write_confirmed([lines = std::move(lines)] { put(lines); });
}

void record_note(std::string_view text) {
    if (!state().recording.file.is_open()) return;
    // A note is one comment line whatever it quotes: a line break in a
    // screenshot's path must not start a line of script.
    put("# " + script::escaped(text) + "\n");
}

void record_close() {
    Recording& rec = state().recording;
    if (!rec.file.is_open()) {
        rec = Recording{};
        return;
    }
    // Where the run stopped, for a replay to stop at the same place: before
    // a scan (the window closed, or a signal came, as the remotes were read)
    // or at the vertical blank of a pass whose scan was taken.
    const s64 pass = rec.ends_before >= 0 ? rec.ends_before : state().video.pass;
    if (rec.ends_before >= 0)
        put(script::recording_end(pass, true));
    else if (rec.last_scan == pass && pass >= 0)
        put(script::recording_end(pass, false));
    else
        put(script::recording_end(std::max<s64>(pass, 0), true));
    if (!rec.file.is_open()) return;
    io::LineFile file = std::move(rec.file);
    rec = Recording{};
    if (!file.close()) output_not_written(file.path(), file.reason(), file.stopped());
}

}  // namespace console::core
