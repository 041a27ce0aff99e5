// TARV: the screens, the match and the state they share.
//
// main (main.cpp) owns the match record and runs the five screen loops; each
// loop calls its screen's pass once per video frame while game_mode names
// that screen. Everything else lives here with static storage.
#pragma once

#include "console/modplay.h"
#include "console/saved.h"
#include "console/types.h"

// Screen codes held by game_mode.
constexpr s32 MODE_TITLE = 0;
constexpr s32 MODE_MATCH = 1;
constexpr s32 MODE_INFO = 2;
constexpr s32 MODE_PAUSE = 3;
constexpr s32 MODE_PLAYERS = 4;

// Colour words (RGB565).
constexpr u16 BLACK = 0x0000;
constexpr u16 WHITE = 0xFFFF;
constexpr u16 BOX_GREY = 0x2104;       // menu box fill and the background of its texts
constexpr u16 OFF_GREY = 0x4228;       // "Online Mode", which never works
constexpr u16 DISABLED_GREY = 0x528A;  // "1P VS 2P" without remote 2; the arrow that cannot be used
constexpr u16 HEADING_BLUE = 0x049F;
constexpr u16 CREDIT_GREEN = 0x0544;
constexpr u16 WARNING_RED = 0xF984;
constexpr u16 CENTRE_BLUE = 0x1111;

// The match: ball and bars, top-left corners, and the ball's step per pass.
// Owned by main for the whole run; the match and Restart work on it in place.
struct MatchRecord {
    s32 BallX;
    s32 BallY;
    s32 BallSpeedX;
    s32 BallSpeedY;
    s32 LBarX;
    s32 LBarY;
    s32 RBarX;
    s32 RBarY;
};

// Shared screen state. These carry over from one visit of a screen to the
// next and from one match to the next; nothing sets them back wholesale.
extern s32 game_mode;
extern s32 title_selected;
extern s32 title_position;
extern s32 players_selected;
extern s32 players_position;
extern s32 pause_selected;
extern s32 pause_position;
extern s32 num_players;  // 1: the computer moves the right bar; 2: remote 2 does
extern s32 CPU_dif;      // the computer bar's step per pass: 2 Easy, 3 Hard
extern s32 P1_Score;
extern s32 P2_Score;

// The one module player; every sound of the game goes through it.
extern MODPlay snd;

// The game's own generator, so that every run and every machine draws the
// same sequence. Never seeded: the state is 1 when the program starts.
extern u64 rand_state;

// One draw: from 0 to 2147483647.
s32 game_rand();

// Cuts off whatever snd plays and plays module from its beginning.
void start_sound(const void* module);

// Brings the platform up and gives the match record its start-up values.
// Allocates the frame; ends the program with status 1 if it cannot.
void start_up(MatchRecord& m);

// A fresh match: ball and bars at their places, new speeds, scores 0.
void Restart(MatchRecord& m);

// One pass of each screen: present, sample the remotes, draw, act on the
// buttons, wait for the vertical blank.
void title_pass(MatchRecord& m);
void match_pass(MatchRecord& m);
void info_pass();
void pause_pass(MatchRecord& m);
void players_pass(MatchRecord& m);

// Text in the game's font, 9 x 16 cells.
void print(int x, int y, const char* text, u16 fg, u16 bg);

// The dark-grey menu box with its white frame two pixels thick, top-left at
// (39, 159); height before width, as the kit takes them.
void draw_menu_box(int hight, int widht);
