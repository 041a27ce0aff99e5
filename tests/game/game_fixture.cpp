/*
 * Runs the game's screens one pass at a time and checks the pixels and sound events they leave.
 * SetUp powers the console on with a GameBackend, puts the shared globals at known values and
 * points GRRLIB_buffer at the fixture's own frame. A pass stores the buttons in the backend, whose
 * poll_input reports them to the console, then calls the handler for the current game_mode. Pixel
 * helpers name the first wrong pixel.
 */
#include "game_fixture.h"

#include "GRRLIB.h"
#include "core/power.h"
#include "console/wpad.h"
#include "core/wpad.h"
#include "fonts/font5.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace game_test {

// Copies the pixels, so shown keeps the presented picture when its source is drawn over.
void GameBackend::present(const u16* f) {
    shown.assign(f, f + kWidth * kHeight);
    ++presents;
}

void GameBackend::poll_input() {
    console::core::wpad_report(WPAD_CHAN_0, remote1);
    if (remote2_present) {
        console::core::wpad_report(WPAD_CHAN_1, remote2);
    } else if (remote2_was_present) {
        // Sent only on the first poll after remote 2 goes away, not on each poll without it.
        console::core::wpad_disconnect(WPAD_CHAN_1);
    }
    remote2_was_present = remote2_present;
}

s32 Draws::next() {
    // Unsigned arithmetic wraps at 64 bits, and the draw is bits 32 to 62, so never negative:
    // state 1 becomes 0x5851F42D4C957F2E and gives 0x5851F42D.
    state = state * 0x5851F42D4C957F2DULL + 1;
    return static_cast<s32>((state >> 32) & 0x7FFFFFFF);
}

// Returns the whole state after n draws, not the last value drawn.
u64 Draws::after(int n) {
    Draws d;
    for (int i = 0; i < n; ++i) d.next();
    return d.state;
}

void GameTest::SetUp() {
    // The process id keeps test processes running side by side out of each other's log.
    events_path = (std::filesystem::temp_directory_path() /
                   ("tarv-game-events-" + std::to_string(getpid()) + ".txt"))
                      .string();
    auto b = std::make_unique<GameBackend>();
    // Taken before the move below, which leaves b empty.
    backend = b.get();
    std::string error;
    ASSERT_TRUE(console::core::power_on(std::move(b), {60, events_path}, error)) << error;

    // Power-on values of everything the screens share.
    game_mode = MODE_TITLE;
    title_selected = 0;
    title_position = 170;
    players_selected = 0;
    players_position = 170;
    pause_selected = 0;
    pause_position = 170;
    num_players = 1;
    CPU_dif = 2;
    P1_Score = 0;
    P2_Score = 0;
    rand_state = 1;
    m = {311, 190, 4, 2, 40, 190, 600, 190};

    frame.assign(kWidth * kHeight, 0);
    // Set after assign, which may move the frame's storage.
    GRRLIB_buffer = frame.data();
    MODPlay_Init(&snd);
}

void GameTest::TearDown() {
    MODPlay_Stop(&snd);
    std::string error;
    console::core::power_on(nullptr, {}, error);  // closes the events log
    std::filesystem::remove(events_path);
    GRRLIB_buffer = nullptr;
}

void GameTest::pass(u32 buttons) {
    // Stays in place after the pass, until another call replaces it.
    backend->remote1 = buttons;
    // The mode is read once, so a handler that changes it takes effect on the next pass.
    switch (game_mode) {
    case MODE_TITLE: title_pass(m); break;
    case MODE_MATCH: match_pass(m); break;
    case MODE_INFO: info_pass(); break;
    case MODE_PAUSE: pause_pass(m); break;
    case MODE_PLAYERS: players_pass(m); break;
    default: FAIL() << "game_mode holds " << game_mode;
    }
}

void GameTest::passes(int n, u32 buttons) {
    for (int i = 0; i < n; ++i) pass(buttons);
}

void GameTest::park_match(s32 players) {
    game_mode = MODE_MATCH;
    num_players = players;
    m = {311, 200, 0, 0, 40, 190, 600, 190};
}

std::vector<std::string> GameTest::sound_events() {
    // Every event is flushed as it is written: the file is whole already.
    std::vector<std::string> out;
    // A file that does not open gives an empty list.
    std::ifstream in(events_path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string pass_number, rest;
        // Drops the pass number and the blanks after it: "12 mod-x" leaves "mod-x".
        fields >> pass_number >> std::ws;
        std::getline(fields, rest);
        if (rest.rfind("mod-", 0) == 0) out.push_back(rest);
    }
    return out;
}

namespace {

std::string hex(u16 word) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", word);
    return text;
}

}  // namespace

::testing::AssertionResult HasText(const u16* f, int x, int y, const std::string& text, u16 fg,
                                   u16 bg) {
    const int cw = font5_char_width, ch = font5_char_high;
    for (size_t i = 0; i < text.size(); ++i) {
        const int code = static_cast<unsigned char>(text[i]);
        // The table starts at code 1, so 'A' (65) is cell 64 and the text must hold no NUL.
        const u16* cell = font5 + cw * ch * (code - 1);
        for (int r = 0; r < ch; ++r) {
            for (int c = 0; c < cw; ++c) {
                const int px = x + static_cast<int>(i) * cw + c, py = y + r;
                // Text over the frame's edge is judged by its visible part alone.
                if (px < 0 || px >= kWidth || py < 0 || py >= kHeight) continue;
                const u16 want = cell[r * cw + c] == 0xFFFF ? bg : fg;
                const u16 got = f[py * kWidth + px];
                if (got != want) {
                    return ::testing::AssertionFailure()
                           << "\"" << text << "\" at (" << x << ", " << y << "): character " << i
                           << ", pixel (" << px << ", " << py << ") is " << hex(got)
                           << ", expected " << hex(want);
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult HasPicture(const u16* f, int x, int y, int w, int h,
                                      const u16* picture, int first_row, int last_row) {
    // A negative last_row means down to the picture's bottom row.
    if (last_row < 0) last_row = h - 1;
    for (int r = first_row; r <= last_row; ++r) {
        for (int c = 0; c < w; ++c) {
            const u16 want = picture[r * w + c];
            // Nothing is clipped here, so the compared rows must lie inside the frame. y is where
            // row 0 belongs: with y 100 and first_row 10, checking starts at frame row 110.
            const u16 got = f[(y + r) * kWidth + x + c];
            if (got != want) {
                return ::testing::AssertionFailure()
                       << "picture at (" << x << ", " << y << "): pixel (" << x + c << ", "
                       << y + r << ") is " << hex(got) << ", expected " << hex(want);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Both corners are included: x 0 to 9 and y 0 to 4 cover 50 pixels.
int CountColour(const u16* f, int x0, int y0, int x1, int y1, u16 colour) {
    int n = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) n += f[y * kWidth + x] == colour;
    }
    return n;
}

::testing::AssertionResult AllColour(const u16* f, int x0, int y0, int x1, int y1, u16 colour) {
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            if (f[y * kWidth + x] != colour) {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << hex(f[y * kWidth + x])
                       << ", expected " << hex(colour) << " over x " << x0 << ".." << x1
                       << ", y " << y0 << ".." << y1;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace game_test
