// The line between the console's services and the machine that hosts them.
//
// The services (video, Wii Remotes, module player, exit) and the drawing kit
// call the active backend; a backend never calls the game. Exactly one
// backend is active, handed over by power_on (core/power.h). Which backends
// a program can choose from is decided by the libraries it links: each
// backend's folder has a header with its factory.
//
// All calls come from the game's thread unless a comment says otherwise.
#pragma once

#include "console/modplay.h"
#include "console/types.h"

#include <string>
#include <string_view>
#include <vector>

namespace console::core {

// Where a console notice stands, over the picture and never in the game's
// frame: a lasting status line (an online wait, the address to give the
// other player), or a short message that goes by itself (a screenshot
// saved), or the live line of an online session's link, sent anew each
// second and shown while the player asks for it (F3).
// Link: the host's link while it waits for a player (empty: none), shown
// as text and as a QR code.
enum class NoticeKind { Status, Message, Live, Link };

// What a player asked for in a window's "Play online" panel
// (front/online_panel.h), for the program's starter of sessions
// (program/online_start.h), and what came of it.
struct OnlineWish {
    enum class Kind { None, Host, Join, Watch };
    Kind kind = Kind::None;
    std::string address;   // Join and Watch: a link, or HOST[:PORT]
    std::string password;  // Join: as typed; empty for none
};
struct OnlineNews {
    enum class Kind {
        Trying,   // a join or a watch is on its way
        Hosting,  // waiting for a player: link and addresses
        Failed,   // text says why; the player may try again
        UnderWay, // the host plays a match with someone else: watching is offered
        Refused,  // wrong or missing password: the password is asked for
        In,       // the session has begun
    };
    Kind kind = Kind::Trying;
    std::string text;
    std::string link;
    std::vector<std::string> addresses;
};

class Backend {
public:
    virtual ~Backend() = default;

    // VIDEO_Init.
    virtual void video_init() = 0;

    // GRRLIB_InitVideo: open the picture and show black.
    virtual void display_open() = 0;

    // GRRLIB_Start: the software frame that the kit draws into. It lives for
    // the whole run; the backend may read it at any vertical blank, as
    // picture() says.
    virtual void display_attach(const u16* frame) = 0;

    // GRRLIB_Render: show this 640 x 480 RGB565 frame from the next vertical
    // blank on. The backend copies what it needs before returning.
    virtual void present(const u16* frame) = 0;

    // What the backend will do with the picture of the pass that begins,
    // asked at its scan (after poll_input).
    enum class Picture {
        // The console paints the frame by the pass's vertical blank, so that
        // the frame can be read from there on as it stands. For a backend
        // that reads the attached frame without asking.
        Painted,
        // The backend calls core::paint_frame() (core/display.h) before it
        // reads the frame, from the pass's vertical blank on.
        OnRequest,
        // Nobody looks at it: the kit may leave it undrawn.
        Unseen,
    };
    virtual Picture picture(s64 /*pass*/) { return Picture::Painted; }

    // VIDEO_WaitVSync: return at the next vertical blank.
    virtual void wait_vsync() = 0;

    // Called by WPAD_ScanPads before it latches: queue, through the report
    // functions of core/wpad.h, every input that arrived since the last scan.
    virtual void poll_input() = 0;

    // The run ends: before the events log and the recording are finished,
    // outputs still held for passes not yet confirmed are settled (online
    // play waits a moment for the other side's input to the passes it
    // guessed).
    virtual void settle_outputs(int /*status*/) {}

    // The game called exit(status): flush outputs and release devices.
    virtual void shutdown(int status) = 0;

    // What the picture's window is called, for backends that have one.
    virtual void set_title(const char* /*title*/) {}

    // A MODPlay_ call changed the game's player record: for a backend that
    // mixes somewhere the console's mixer cannot reach (a page's sound
    // worklet). The record is the game's, read on the game's thread.
    virtual void sound_changed(const MODPlay& /*record*/) {}

    // Shows a console notice; empty text takes a Status away. Backends
    // without a picture of their own ignore it.
    virtual void notice(NoticeKind /*kind*/, std::string_view /*text*/) {}

    // The panel's wish, taken once (None when there is none), and word of
    // how it goes. Backends without a panel have no wish and ignore news.
    virtual OnlineWish take_online_wish() { return {}; }
    virtual void online_news(const OnlineNews& /*news*/) {}
};

// Why a backend could not be made: the exit status (core/exit_status.h)
// and one line saying what is wrong, naming the option or file.
struct StartFailure {
    int status = 0;
    std::string message;
};

// The active backend, as power_on set it. Calling a service with none is a
// fault of the program itself: it says so and aborts.
Backend& backend();

}  // namespace console::core
