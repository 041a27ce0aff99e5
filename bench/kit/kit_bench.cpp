// The frames of a match pass and of a title pass, each drawn three ways in
// one run:
//   Kit_*         the drawing kit into the game's frame;
//   Sdl_*         the same drawing on an SDL software surface, 640 x 480
//                 RGB565: SDL_FillRect for the clear, the lines (all of them
//                 horizontal or vertical) and the rectangles; SDL_BlitSurface
//                 for text, from a sheet of the font in each pair of colours,
//                 and for pictures, keyed;
//   Floor_Memset  the C library's memset of the 614,400-byte frame: the
//                 clear every pass starts with, done the obvious way;
//   Floor_Stores  the floor: the frame cleared by a plain loop of aligned
//                 32-byte stores (where the processor has them; 16-byte ones
//                 otherwise), the quickest clear we know on our machines;
//   Kit_Clear     the kit's own clear of the frame to black, which is quicker
//                 than that memset where the processor has 32-byte stores,
//                 so the drawing a pass adds is its time less this one;
//   Kit_Painted   the pass as the game's consoles get it: the calls kept,
//                 then drawn by the painter when the picture is asked for
//                 (a pixel that moves each pass makes each picture new).
// The two scenes are the calls that match_pass and title_pass make, in their
// order, with the game's font, digits and title picture. Before timing, the
// kit's frame (drawn by straight calls, as the game makes them, and from the
// scene's table) and SDL's must be the same, word for word.
#include "GRRLIB.h"
#include "fonts/font5.h"
#include "game.h"
#include "img/logo.h"
#include "num/seven.h"
#include "num/zero.h"

#include "console/wpad.h"
#include "core/backend.h"
#include "core/display.h"
#include "core/power.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

constexpr int screen_w = 640;
constexpr int screen_h = 480;
constexpr std::size_t frame_bytes = std::size_t(screen_w) * screen_h * sizeof(u16);

constexpr int cell_w = font5_char_width;
constexpr int cell_h = font5_char_high;
constexpr int cells = 256;
constexpr u16 paper = 0xFFFF;

// ------------------------------------------------------------- the scenes

struct Clear {
    u16 color;
};
struct Line {
    int x1, y1, x2, y2;
    u16 color;
};
struct Rect {
    int x, y, hight, widht;
    u16 color;
    bool filled;
};
struct Text {
    int x, y;
    const char* text;
    u16 fg, bg;
};
struct Picture {
    int x, y, w, h;
    const u16* data;
};
using Op = std::variant<Clear, Line, Rect, Text, Picture>;
using Scene = std::vector<Op>;

// A match against the computer at 0 - 7: the ball and the bars in play.
Scene match_scene() {
    Scene s = {Clear{BLACK},
               Line{320, 40, 320, 400, CENTRE_BLUE},
               Line{319, 40, 319, 400, CENTRE_BLUE},
               Line{321, 40, 321, 400, CENTRE_BLUE},
               Line{25, 40, 620, 40, WHITE},
               Line{26, 41, 619, 41, WHITE},
               Line{27, 42, 618, 42, WHITE},
               Line{27, 400, 618, 400, WHITE},
               Line{26, 401, 619, 401, WHITE},
               Line{25, 402, 620, 402, WHITE},
               Text{300, 200, "  ", BLACK, WHITE}};
    for (auto [x, y] : {std::pair{40, 180}, std::pair{590, 220}})
        for (int k = 0; k < 4; ++k) s.push_back(Text{x, y + 16 * k, " ", BLACK, WHITE});
    s.push_back(Text{30, 415, "Player 1", WHITE, BLACK});
    s.push_back(Text{590, 415, "CPU", WHITE, BLACK});
    s.push_back(Text{272, 424, " - SCORE - ", WHITE, BLACK});
    s.push_back(Picture{250, 420, zero_width, zero_high, zero_img});
    s.push_back(Picture{375, 420, seven_width, seven_high, seven_img});
    return s;
}

// The title menu with its cursor on "New game".
Scene title_scene() {
    return {Clear{BLACK},
            Picture{212, 50, logo_width, logo_high, logo_img},
            Text{248, 110, "Wii Version 1.1", WHITE, BLACK},
            Rect{39, 159, 97, 262, BOX_GREY, true},
            Rect{39, 159, 97, 262, WHITE, false},
            Rect{40, 160, 95, 260, WHITE, false},
            Text{70, 170, "New game", WHITE, BOX_GREY},
            Text{70, 190, "Information", WHITE, BOX_GREY},
            Text{70, 210, "Online Mode", OFF_GREY, BOX_GREY},
            Text{70, 230, "Exit", WHITE, BOX_GREY},
            Text{243, 440, "Coded by QuelBrix", CREDIT_GREEN, BLACK},
            Text{50, 170, ">", WHITE, BOX_GREY}};
}

const Scene& scene(int which) {
    static const Scene match = match_scene();
    static const Scene title = title_scene();
    return which == 0 ? match : title;
}

// --------------------------------------------------------------- the kit

struct KitFrame {
    u16* frame = static_cast<u16*>(std::malloc(frame_bytes));
    KitFrame() { GRRLIB_buffer = frame; }
    ~KitFrame() {
        GRRLIB_buffer = nullptr;
        std::free(frame);
    }
    KitFrame(const KitFrame&) = delete;
    KitFrame& operator=(const KitFrame&) = delete;
};

struct KitDraw {
    void operator()(const Clear& c) const { GRRLIB_FillScreen(c.color); }
    void operator()(const Line& l) const { GRRLIB_Line(l.x1, l.y1, l.x2, l.y2, l.color); }
    void operator()(const Rect& r) const {
        GRRLIB_DrawRectangle(r.x, r.y, r.hight, r.widht, r.color, r.filled ? 1 : 0);
    }
    void operator()(const Text& t) const {
        GRRLIB_Print(t.x, t.y, cell_w, cell_h, t.text, font5, t.fg, t.bg);
    }
    void operator()(const Picture& p) const {
        GRRLIB_DrawImg(p.x, p.y, p.w, p.h, p.data, 0.0f, 1.0f);
    }
};

void kit_draw(const Scene& s) {
    for (const Op& op : s) std::visit(KitDraw{}, op);
}

// The same two scenes as straight calls, as the game makes them: what is
// timed, so that walking the table costs the kit nothing. same_frames holds
// them to the tables.
void print(int x, int y, const char* text, u16 fg, u16 bg) {
    GRRLIB_Print(x, y, cell_w, cell_h, text, font5, fg, bg);
}

void kit_match() {
    GRRLIB_FillScreen(BLACK);
    GRRLIB_Line(320, 40, 320, 400, CENTRE_BLUE);
    GRRLIB_Line(319, 40, 319, 400, CENTRE_BLUE);
    GRRLIB_Line(321, 40, 321, 400, CENTRE_BLUE);
    GRRLIB_Line(25, 40, 620, 40, WHITE);
    GRRLIB_Line(26, 41, 619, 41, WHITE);
    GRRLIB_Line(27, 42, 618, 42, WHITE);
    GRRLIB_Line(27, 400, 618, 400, WHITE);
    GRRLIB_Line(26, 401, 619, 401, WHITE);
    GRRLIB_Line(25, 402, 620, 402, WHITE);
    print(300, 200, "  ", BLACK, WHITE);
    for (int y : {180, 196, 212, 228}) print(40, y, " ", BLACK, WHITE);
    for (int y : {220, 236, 252, 268}) print(590, y, " ", BLACK, WHITE);
    print(30, 415, "Player 1", WHITE, BLACK);
    print(590, 415, "CPU", WHITE, BLACK);
    print(272, 424, " - SCORE - ", WHITE, BLACK);
    GRRLIB_DrawImg(250, 420, zero_width, zero_high, zero_img, 0.0f, 1.0f);
    GRRLIB_DrawImg(375, 420, seven_width, seven_high, seven_img, 0.0f, 1.0f);
}

void kit_title() {
    GRRLIB_FillScreen(BLACK);
    GRRLIB_DrawImg(212, 50, logo_width, logo_high, logo_img, 0.0f, 1.0f);
    print(248, 110, "Wii Version 1.1", WHITE, BLACK);
    GRRLIB_DrawRectangle(39, 159, 97, 262, BOX_GREY, 1);
    GRRLIB_DrawRectangle(39, 159, 97, 262, WHITE, 0);
    GRRLIB_DrawRectangle(40, 160, 95, 260, WHITE, 0);
    print(70, 170, "New game", WHITE, BOX_GREY);
    print(70, 190, "Information", WHITE, BOX_GREY);
    print(70, 210, "Online Mode", OFF_GREY, BOX_GREY);
    print(70, 230, "Exit", WHITE, BOX_GREY);
    print(243, 440, "Coded by QuelBrix", CREDIT_GREEN, BLACK);
    print(50, 170, ">", WHITE, BOX_GREY);
}

void (*const kit_scene[])() = {kit_match, kit_title};

// ---------------------------------------------------- SDL's surfaces

class SdlFrame {
public:
    SdlFrame() {
        screen_ = SDL_CreateRGBSurfaceWithFormat(0, screen_w, screen_h, 16, SDL_PIXELFORMAT_RGB565);
    }
    ~SdlFrame() {
        for (auto& [key, sheet] : sheets_) SDL_FreeSurface(sheet);
        for (auto& [data, picture] : pictures_) SDL_FreeSurface(picture);
        SDL_FreeSurface(screen_);
    }
    SdlFrame(const SdlFrame&) = delete;
    SdlFrame& operator=(const SdlFrame&) = delete;

    // Makes the font sheets and pictures a scene needs, outside the timing.
    bool prepare(const Scene& s) {
        if (!screen_) return false;
        for (const Op& op : s) {
            if (const Text* t = std::get_if<Text>(&op); t && !sheet(t->fg, t->bg)) return false;
            if (const Picture* p = std::get_if<Picture>(&op); p && !picture(*p)) return false;
        }
        return true;
    }

    void draw(const Scene& s) {
        for (const Op& op : s) std::visit([this](const auto& o) { put(o); }, op);
    }

    const SDL_Surface* screen() const { return screen_; }

private:
    void fill(int x0, int y0, int x1, int y1, u16 color) {
        SDL_Rect r{std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0) + 1,
                   std::abs(y1 - y0) + 1};
        SDL_FillRect(screen_, &r, color);
    }
    void put(const Clear& c) { SDL_FillRect(screen_, nullptr, c.color); }
    void put(const Line& l) { fill(l.x1, l.y1, l.x2, l.y2, l.color); }
    void put(const Rect& r) {
        const int right = r.x + r.widht, bottom = r.y + r.hight;
        if (r.filled) return fill(r.x, r.y, right, bottom, r.color);
        fill(r.x, r.y, right, r.y, r.color);
        fill(r.x, bottom, right, bottom, r.color);
        fill(r.x, r.y, r.x, bottom, r.color);
        fill(right, r.y, right, bottom, r.color);
    }
    void put(const Text& t) {
        SDL_Surface* font = sheets_.at({t.fg, t.bg});
        int x = t.x;
        for (const char* p = t.text; *p; ++p, x += cell_w) {
            SDL_Rect from{0, (static_cast<unsigned char>(*p) - 1) * cell_h, cell_w, cell_h};
            SDL_Rect to{x, t.y, cell_w, cell_h};
            SDL_BlitSurface(font, &from, screen_, &to);
        }
    }
    void put(const Picture& p) {
        SDL_Rect to{p.x, p.y, p.w, p.h};
        SDL_BlitSurface(pictures_.at(p.data), nullptr, screen_, &to);
    }

    SDL_Surface* sheet(u16 fg, u16 bg) {
        auto& s = sheets_[{fg, bg}];
        if (s) return s;
        s = SDL_CreateRGBSurfaceWithFormat(0, cell_w, cell_h * cells, 16, SDL_PIXELFORMAT_RGB565);
        if (!s) return nullptr;
        for (int row = 0; row < cell_h * cells; ++row) {
            auto* dst = reinterpret_cast<u16*>(static_cast<char*>(s->pixels) + row * s->pitch);
            for (int c = 0; c < cell_w; ++c)
                dst[c] = font5[std::size_t(row) * cell_w + c] == paper ? bg : fg;
        }
        return s;
    }
    SDL_Surface* picture(const Picture& p) {
        auto& s = pictures_[p.data];
        if (s) return s;
        s = SDL_CreateRGBSurfaceWithFormat(0, p.w, p.h, 16, SDL_PIXELFORMAT_RGB565);
        if (!s) return nullptr;
        for (int row = 0; row < p.h; ++row)
            std::memcpy(static_cast<char*>(s->pixels) + row * s->pitch, p.data + row * p.w,
                        p.w * sizeof(u16));
        SDL_SetColorKey(s, SDL_TRUE, GRRLIB_magenta);
        return s;
    }

    SDL_Surface* screen_ = nullptr;
    std::map<std::pair<u16, u16>, SDL_Surface*> sheets_;
    std::map<const u16*, SDL_Surface*> pictures_;
};

// All three ways must give the same picture, or the race means nothing.
bool same_frames(int which, KitFrame& kit, SdlFrame& sdl) {
    std::vector<u16> from_calls(std::size_t(screen_w) * screen_h);
    std::memset(kit.frame, 0x5A, frame_bytes);
    kit_scene[which]();
    std::memcpy(from_calls.data(), kit.frame, frame_bytes);
    std::memset(kit.frame, 0x5A, frame_bytes);
    kit_draw(scene(which));
    if (std::memcmp(from_calls.data(), kit.frame, frame_bytes) != 0) return false;
    sdl.draw(scene(which));
    const SDL_Surface* screen = sdl.screen();
    for (int y = 0; y < screen_h; ++y)
        if (std::memcmp(kit.frame + y * screen_w,
                        static_cast<const char*>(screen->pixels) + y * screen->pitch,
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

__attribute__((target("avx2"))) void store_loop_avx2(void* frame) {
    const __m256i zero = _mm256_setzero_si256();
    auto* p = static_cast<__m256i*>(frame);
    // Four stores a step; the empty statement keeps the compiler from making
    // the loop a call of memset, which is what this is measured against.
    for (std::size_t i = 0; i < frame_bytes / sizeof(__m256i); i += 4) {
        _mm256_store_si256(p + i, zero);
        _mm256_store_si256(p + i + 1, zero);
        _mm256_store_si256(p + i + 2, zero);
        _mm256_store_si256(p + i + 3, zero);
        asm volatile("" ::: "memory");
    }
}

void store_loop_sse2(void* frame) {
    const __m128i zero = _mm_setzero_si128();
    auto* p = static_cast<__m128i*>(frame);
    for (std::size_t i = 0; i < frame_bytes / sizeof(__m128i); i += 4) {
        _mm_store_si128(p + i, zero);
        _mm_store_si128(p + i + 1, zero);
        _mm_store_si128(p + i + 2, zero);
        _mm_store_si128(p + i + 3, zero);
        asm volatile("" ::: "memory");
    }
}

void Floor_Stores(benchmark::State& state) {
    void* frame = std::aligned_alloc(64, frame_bytes);
    const bool avx2 = __builtin_cpu_supports("avx2");
    state.SetLabel(avx2 ? "32-byte stores" : "16-byte stores");
    for (auto _ : state) {
        if (avx2)
            store_loop_avx2(frame);
        else
            store_loop_sse2(frame);
        benchmark::DoNotOptimize(frame);
        benchmark::ClobberMemory();
    }
    std::free(frame);
    set_bytes(state);
}
BENCHMARK(Floor_Stores);

void Kit_Clear(benchmark::State& state) {
    KitFrame kit;
    for (auto _ : state) {
        GRRLIB_FillScreen(BLACK);
        benchmark::ClobberMemory();
    }
    set_bytes(state);
}
BENCHMARK(Kit_Clear);

// Argument: 0 the match pass, 1 the title pass.
void Kit_Pass(benchmark::State& state) {
    const int which = int(state.range(0));
    SdlFrame sdl;
    if (!sdl.prepare(scene(which))) return state.SkipWithError(SDL_GetError());
    KitFrame kit;
    if (!same_frames(which, kit, sdl)) return state.SkipWithError("the kit's frames differ");
    for (auto _ : state) {
        kit_scene[which]();
        benchmark::ClobberMemory();
    }
    set_bytes(state);
}
BENCHMARK(Kit_Pass)->ArgName("title")->Arg(0)->Arg(1);

// A console that asks for every picture, as the window and the headless
// console with outputs do.
class AskingBackend : public console::core::Backend {
public:
    void video_init() override {}
    void display_open() override {}
    void display_attach(const u16*) override {}
    void present(const u16*) override {}
    Picture picture(s64) override { return Picture::OnRequest; }
    void wait_vsync() override {}
    void poll_input() override {}
    void shutdown(int) override {}
};

// Argument: 0 the match pass, 1 the title pass.
void Kit_Painted(benchmark::State& state) {
    const int which = int(state.range(0));
    KitFrame kit;
    std::string error;
    if (!console::core::power_on(std::make_unique<AskingBackend>(), {60, "", false}, error))
        return state.SkipWithError(error.c_str());
    GRRLIB_Start();
    int pass = 0;
    for (auto _ : state) {
        WPAD_ScanPads();
        kit_scene[which]();
        GRRLIB_PutPixel(pass++ & 1, 0, WHITE);
        console::core::paint_frame();
        benchmark::ClobberMemory();
    }
    console::core::power_on(nullptr, {}, error);
    set_bytes(state);
}
BENCHMARK(Kit_Painted)->ArgName("title")->Arg(0)->Arg(1);

void Sdl_Pass(benchmark::State& state) {
    const Scene& s = scene(int(state.range(0)));
    SdlFrame sdl;
    if (!sdl.prepare(s)) return state.SkipWithError(SDL_GetError());
    KitFrame kit;
    if (!same_frames(int(state.range(0)), kit, sdl))
        return state.SkipWithError("SDL's frame differs from the kit's");
    for (auto _ : state) {
        sdl.draw(s);
        benchmark::ClobberMemory();
    }
    set_bytes(state);
}
BENCHMARK(Sdl_Pass)->ArgName("title")->Arg(0)->Arg(1);

// Parts of a match pass on their own, from the table: everything but the
// clear, and the nine lines of the field.
void Kit_MatchWithoutClear(benchmark::State& state) {
    const Scene& s = scene(0);
    const Scene rest(s.begin() + 1, s.end());
    KitFrame kit;
    for (auto _ : state) {
        kit_draw(rest);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Kit_MatchWithoutClear);

void Kit_MatchLines(benchmark::State& state) {
    Scene lines;
    for (const Op& op : scene(0))
        if (std::holds_alternative<Line>(op)) lines.push_back(op);
    KitFrame kit;
    for (auto _ : state) {
        kit_draw(lines);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Kit_MatchLines);

}  // namespace
