// What a run is asked to do: the command line of tarv, as program/command_line.cpp
// reads it, or a page's address.
#pragma once

#include "console/types.h"

#include <string>
#include <vector>

namespace console::core {

// An inclusive range of pass indices, as written in --frames.
struct PassRange {
    s64 first;
    s64 last;
};

struct Options {
    bool help = false;
    bool version = false;

    int video_hz = 60;  // --video 50|60
    bool video_given = false;

    // Headless mode.
    bool headless = false;
    s64 passes = 600;
    bool passes_given = false;
    s64 stop_scan = -1;       // a recording's end: stop before this pass's scan; -1 for none
    bool stopped_by_recording = false;  // passes or stop_scan came from the recording's end
    std::string input_path;   // --input, empty for none (also in the window)
    std::vector<PassRange> frames;
    std::string frames_dir = ".";
    std::string events_path;  // --events, empty for none (also in the window)
    std::string audio_path;   // --audio, empty for none
    std::string movie_path;   // --movie, empty for none
    std::string record_path;  // --record, empty for none (both modes)
    int sync_test = 0;        // --sync-test N: go back N passes at every pass; 0 for none

    // Desktop mode.
    int scale = 0;  // 0: the largest whole multiple that fits the desktop
    bool fullscreen = false;
    bool mute = false;
    // --run-ahead N: the picture shown is that of the pass N ahead, played
    // with the input of now (0 to kMaxRunAhead). The command line gives the
    // window offline kDefaultRunAhead; a program that makes its own options
    // runs nothing ahead unless it says so.
    int run_ahead = 0;
    static constexpr int kDefaultRunAhead = 1;
    static constexpr int kMaxRunAhead = 2;
    bool run_ahead_given = false;

    // Online play.
    enum class Online { Off, Host, Join, Watch };
    Online online = Online::Off;
    std::string online_address;  // --host: the local address (empty: every one); --join, --watch: the host
    int online_port = 47474;
    int delay = 0;  // --delay N: passes of input delay; 0: chosen from the round trip
    bool open_seat = false;  // --open-seat: a dropped player's seat goes to whoever comes, ticket or not
    // Meeting by a code: --join CODE and --watch CODE ask the broker here;
    // a host with one gets a code. Empty: none (the settings file may name them).
    std::string rendezvous;    // --rendezvous HOST[:PORT]
    std::string turn;          // --turn [USER:PASSWORD@]HOST[:PORT]
    std::string code;          // the code met by: the host's, made at the start; the joiner's, as given
    std::string password;  // --password WORD or TARV_PASSWORD; empty for none. Wiped once taken.
    // --join LINK, --watch LINK: the host's link, whole (online/invite.h);
    // online_address and online_port hold its first address. Empty: an
    // address was given.
    std::string invite;
    bool invite_password = false;  // the link says the host wants a password
    std::string site;      // --site URL: where the host's link sends a browser; empty: the host serves its own copy
    // --panel host|menu|join: the window opens with its "Play online" panel
    // open (hosting at once, on its menu, or asking where to join); host and
    // menu put where the panel hosts in online_address and online_port.
    enum class Panel { None, Host, Menu, Join };
    Panel panel = Panel::None;
    // A session begun from a window's panel: a handshake that fails is told
    // to the panel (Backend::online_news) and the run goes on offline.
    bool from_panel = false;

    // The last pass --frames lists, or -1.
    s64 last_frame() const {
        s64 last = -1;
        for (const PassRange& r : frames) last = r.last > last ? r.last : last;
        return last;
    }

    bool wants_frame(s64 pass) const {
        for (const PassRange& r : frames)
            if (pass >= r.first && pass <= r.last) return true;
        return false;
    }
};

}  // namespace console::core
