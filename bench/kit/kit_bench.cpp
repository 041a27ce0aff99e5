// One match frame drawn three ways in one run:
//   Kit_*         the drawing kit into the game's frame;
//   Sdl_*         the same work on an SDL software surface, 640 x 480 RGB565:
//                 SDL_FillRect for the clear, lines written pixel by pixel,
//                 text and pictures with SDL_BlitSurface (pictures keyed);
//   Floor_Memset  a bare memset of the 614,400-byte frame.
// The frame is what a match pass draws: the clear, the nine lines of the
// field, ten text cells (the ball and the two bars) and two 17 x 24 digits,
// with the game's own font and digits.
#include "GRRLIB.h"
#include "fonts/font5.h"
#include "num/seven.h"
#include "num/zero.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int screen_w = 640;
constexpr int screen_h = 480;
constexpr std::size_t frame_bytes = std::size_t(screen_w) * screen_h * sizeof(u16);

constexpr int cell_w = font5_char_width;
constexpr int cell_h = font5_char_high;
constexpr int cells = 256;
constexpr u16 paper = 0xFFFF;

constexpr int digit_w = zero_width;
constexpr int digit_h = zero_high;

struct Line {
    int x1, y1, x2, y2;
    u16 color;
};

// The field of a match: the centre line and the two walls.
constexpr Line field[] = {
    {320, 40, 320, 400, 0x1111}, {319, 40, 319, 400, 0x1111}, {321, 40, 321, 400, 0x1111},
    {25, 40, 620, 40, 0xFFFF},   {26, 41, 619, 41, 0xFFFF},   {27, 42, 618, 42, 0xFFFF},
    {27, 400, 618, 400, 0xFFFF}, {26, 401, 619, 401, 0xFFFF}, {25, 402, 620, 402, 0xFFFF},
};

struct Text {
    int x, y;
    const char* text;
};

// Ten cells: the ball is two spaces, each bar four spaces stacked.
constexpr Text blocks[] = {
    {300, 200, "  "}, {40, 180, " "},  {40, 196, " "},  {40, 212, " "},  {40, 228, " "},
    {590, 220, " "},  {590, 236, " "}, {590, 252, " "}, {590, 268, " "},
};

struct Picture {
    int x, y;
};

constexpr Picture digits[] = {{250, 420}, {375, 420}};  // zero, then seven

// The game's own font and two of its digits.
struct Assets {
    const u16* font = font5;
    const u16* digit[2] = {zero_img, seven_img};
};

const Assets& assets() {
    static const Assets a;
    return a;
}

// --------------------------------------------------------------- the kit

struct KitFrame {
    u16* frame = static_cast<u16*>(std::malloc(frame_bytes));
    KitFrame() { GRRLIB_buffer = frame; }
    ~KitFrame() {
        GRRLIB_buffer = nullptr;
        std::free(frame);
    }
};

void kit_lines() {
    for (const Line& l : field) GRRLIB_Line(l.x1, l.y1, l.x2, l.y2, l.color);
}

void kit_text() {
    for (const Text& t : blocks)
        GRRLIB_Print(t.x, t.y, cell_w, cell_h, t.text, assets().font, 0x0000, 0xFFFF);
}

void kit_pictures() {
    for (int i = 0; i < 2; ++i)
        GRRLIB_DrawImg(digits[i].x, digits[i].y, digit_w, digit_h, assets().digit[i], 0.0f, 1.0f);
}

void kit_frame() {
    GRRLIB_FillScreen(0x0000);
    kit_lines();
    kit_text();
    kit_pictures();
}

// ---------------------------------------------------- SDL's surfaces

struct SdlFrame {
    SDL_Surface* screen;
    SDL_Surface* font_sheet;  // every cell already in the colours of the blocks
    SDL_Surface* digit[2];

    SdlFrame() {
        screen = SDL_CreateRGBSurfaceWithFormat(0, screen_w, screen_h, 16, SDL_PIXELFORMAT_RGB565);
        font_sheet =
            SDL_CreateRGBSurfaceWithFormat(0, cell_w, cell_h * cells, 16, SDL_PIXELFORMAT_RGB565);
        for (SDL_Surface*& d : digit)
            d = SDL_CreateRGBSurfaceWithFormat(0, digit_w, digit_h, 16, SDL_PIXELFORMAT_RGB565);
        if (!ok()) return;
        const Assets& a = assets();
        for (int row = 0; row < cell_h * cells; ++row) {
            auto* dst = reinterpret_cast<u16*>(static_cast<char*>(font_sheet->pixels) +
                                               row * font_sheet->pitch);
            for (int c = 0; c < cell_w; ++c)
                dst[c] = a.font[std::size_t(row) * cell_w + c] == paper ? 0xFFFF : 0x0000;
        }
        for (int i = 0; i < 2; ++i) {
            for (int row = 0; row < digit_h; ++row)
                std::memcpy(static_cast<char*>(digit[i]->pixels) + row * digit[i]->pitch,
                            a.digit[i] + row * digit_w, digit_w * sizeof(u16));
            SDL_SetColorKey(digit[i], SDL_TRUE, GRRLIB_magenta);
        }
    }
    ~SdlFrame() {
        for (SDL_Surface* d : digit) SDL_FreeSurface(d);
        SDL_FreeSurface(font_sheet);
        SDL_FreeSurface(screen);
    }
    bool ok() const { return screen && font_sheet && digit[0] && digit[1]; }

    void put(int x, int y, u16 color) {
        if (x < 0 || x >= screen->w || y < 0 || y >= screen->h) return;
        reinterpret_cast<u16*>(static_cast<char*>(screen->pixels) + y * screen->pitch)[x] = color;
    }

    // The same counter walk as the kit's, one clipped pixel at a time.
    void line(int x1, int y1, int x2, int y2, u16 color) {
        const int dx = x2 - x1, dy = y2 - y1;
        const int ax = std::abs(dx), ay = std::abs(dy);
        const bool x_major = ax >= ay;
        const int major = x_major ? ax : ay, minor = x_major ? ay : ax;
        const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
        int x = x1, y = y1, counter = 0;
        for (int i = 0; i <= major; ++i) {
            put(x, y, color);
            if (x_major)
                x += sx;
            else
                y += sy;
            counter += minor + 1;
            if (counter >= major + 1) {
                counter -= major + 1;
                if (x_major)
                    y += sy;
                else
                    x += sx;
            }
        }
    }

    void lines() {
        for (const Line& l : field) line(l.x1, l.y1, l.x2, l.y2, l.color);
    }
    void text() {
        for (const Text& t : blocks) {
            int x = t.x;
            for (const char* p = t.text; *p; ++p, x += cell_w) {
                SDL_Rect from{0, (static_cast<unsigned char>(*p) - 1) * cell_h, cell_w, cell_h};
                SDL_Rect to{x, t.y, cell_w, cell_h};
                SDL_BlitSurface(font_sheet, &from, screen, &to);
            }
        }
    }
    void pictures() {
        for (int i = 0; i < 2; ++i) {
            SDL_Rect to{digits[i].x, digits[i].y, digit_w, digit_h};
            SDL_BlitSurface(digit[i], nullptr, screen, &to);
        }
    }
    void frame() {
        SDL_FillRect(screen, nullptr, 0x0000);
        lines();
        text();
        pictures();
    }
};

// Both ways must give the same picture, or the race means nothing.
bool same_frames(KitFrame& kit, SdlFrame& sdl) {
    kit_frame();
    sdl.frame();
    for (int y = 0; y < screen_h; ++y)
        if (std::memcmp(kit.frame + y * screen_w,
                        static_cast<char*>(sdl.screen->pixels) + y * sdl.screen->pitch,
                        screen_w * sizeof(u16)) != 0)
            return false;
    return true;
}

void set_bytes(benchmark::State& state) {
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frame_bytes));
}

// ------------------------------------------------------------ benchmarks

void Floor_Memset(benchmark::State& state) {
    void* frame = std::malloc(frame_bytes);
    for (auto _ : state) {
        std::memset(frame, 0, frame_bytes);
        benchmark::DoNotOptimize(frame);
        benchmark::ClobberMemory();
    }
    std::free(frame);
    set_bytes(state);
}
BENCHMARK(Floor_Memset);

void Kit_Clear(benchmark::State& state) {
    KitFrame kit;
    for (auto _ : state) {
        GRRLIB_FillScreen(0x0000);
        benchmark::ClobberMemory();
    }
    set_bytes(state);
}
BENCHMARK(Kit_Clear);

// A colour whose two bytes differ cannot go through memset.
void Kit_ClearGrey(benchmark::State& state) {
    KitFrame kit;
    for (auto _ : state) {
        GRRLIB_FillScreen(0x2104);
        benchmark::ClobberMemory();
    }
    set_bytes(state);
}
BENCHMARK(Kit_ClearGrey);

void Sdl_Clear(benchmark::State& state) {
    SdlFrame sdl;
    if (!sdl.ok()) return state.SkipWithError(SDL_GetError());
    for (auto _ : state) {
        SDL_FillRect(sdl.screen, nullptr, 0x0000);
        benchmark::ClobberMemory();
    }
    set_bytes(state);
}
BENCHMARK(Sdl_Clear);

void Kit_Lines(benchmark::State& state) {
    KitFrame kit;
    for (auto _ : state) {
        kit_lines();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Kit_Lines);

void Sdl_Lines(benchmark::State& state) {
    SdlFrame sdl;
    if (!sdl.ok()) return state.SkipWithError(SDL_GetError());
    for (auto _ : state) {
        sdl.lines();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Sdl_Lines);

void Kit_Text(benchmark::State& state) {
    KitFrame kit;
    for (auto _ : state) {
        kit_text();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Kit_Text);

void Sdl_Text(benchmark::State& state) {
    SdlFrame sdl;
    if (!sdl.ok()) return state.SkipWithError(SDL_GetError());
    for (auto _ : state) {
        sdl.text();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Sdl_Text);

void Kit_Pictures(benchmark::State& state) {
    KitFrame kit;
    for (auto _ : state) {
        kit_pictures();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Kit_Pictures);

void Sdl_Pictures(benchmark::State& state) {
    SdlFrame sdl;
    if (!sdl.ok()) return state.SkipWithError(SDL_GetError());
    for (auto _ : state) {
        sdl.pictures();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Sdl_Pictures);

void Kit_Frame(benchmark::State& state) {
    KitFrame kit;
    for (auto _ : state) {
        kit_frame();
        benchmark::ClobberMemory();
    }
    set_bytes(state);
}
BENCHMARK(Kit_Frame);

void Sdl_Frame(benchmark::State& state) {
    SdlFrame sdl;
    if (!sdl.ok()) return state.SkipWithError(SDL_GetError());
    KitFrame kit;
    if (!same_frames(kit, sdl)) return state.SkipWithError("SDL's frame differs from the kit's");
    for (auto _ : state) {
        sdl.frame();
        benchmark::ClobberMemory();
    }
    set_bytes(state);
}
BENCHMARK(Sdl_Frame);

}  // namespace
