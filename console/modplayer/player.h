// The module player engine: module bytes in, 48 kHz stereo 16-bit frames out.
//
// It has no I/O and keeps all its state in one Player. The sequencer runs
// once per tick and writes only the voice registers of an emulated four-voice
// sound chip (sample block, its loop, period, volume); the mixer reads those
// registers and nothing else. So a test can step the sequencer one tick at a
// time and read what it asked of the chip.
//
// Timing: a tick lasts 2.5 s / tempo, which is 120,000 / tempo output frames.
// Tempos that do not divide 120,000 give ticks of alternating whole lengths
// whose sum stays exact; an integer remainder carries the fraction.
#pragma once

#include "modplayer/module.h"

#include <cstdint>

namespace modplayer {

inline constexpr int kOutputRate = 48000;
inline constexpr std::uint8_t kStartSpeed = 6;
inline constexpr std::uint8_t kStartTempo = 125;

// The sound chip's clock in quarter hertz, so that both are whole numbers:
// 3,546,894.5 Hz with a 50 Hz picture, 3,579,545.25 Hz with any other.
enum class Clock : std::uint32_t {
    pal = 14187578,
    ntsc = 14318181,
};

// One voice of the sound chip. The sequencer writes these registers; the
// mixer plays from them. A voice plays its block once, then repeats the loop
// block if that is 2 words or longer, else falls silent.
struct Voice {
    const std::int8_t* block = nullptr;  // points being played
    std::uint32_t block_length = 0;      // bytes
    const std::int8_t* loop = nullptr;   // block that follows, played over and over
    std::uint32_t loop_length = 0;       // bytes; below 4 the voice stops instead
    std::uint64_t position = 0;          // point within the block, 32.32 fixed point
    std::uint16_t period = 0;            // clock / period = points per second; 0 holds
    std::uint8_t volume = 0;             // 0 to 64
    bool sounding = false;               // playing a block now
    bool started = false;                // struck since play began: takes up a loop set later
};

// What the sequencer keeps for each channel between ticks: the cell last
// read and the state of its effects.
struct Channel {
    std::uint16_t note = 0;              // cell bytes 0-1: sample high bits, period
    std::uint16_t command = 0;           // cell bytes 2-3: sample low bits, effect, parameter
    const std::int8_t* start = nullptr;  // where the next strike starts (9xx moves it)
    std::uint16_t length = 0;            // words from start
    const std::int8_t* loop_start = nullptr;
    std::uint16_t loop_length = 0;       // words
    const std::int8_t* sample_end = nullptr;  // one past the current sample's data
    std::uint16_t period = 0;
    std::uint16_t wanted_period = 0;     // tone portamento target, 0 when there
    std::uint8_t finetune = 0;
    std::uint8_t volume = 0;
    std::uint8_t tone_speed = 0;
    bool tone_up = false;                // tone portamento towards smaller periods
    std::uint8_t vibrato_command = 0;
    std::uint8_t vibrato_position = 0;
    std::uint8_t tremolo_command = 0;
    std::uint8_t tremolo_position = 0;
    std::uint8_t wave_control = 0;       // low nibble vibrato, high nibble tremolo
    std::uint8_t glissando = 0;
    std::uint8_t sample_offset = 0;
    std::uint8_t loop_row = 0;           // E60 mark
    std::uint8_t loop_count = 0;
};

struct Player {
    Module module;
    Channel channels[kChannelCount];
    Voice voices[kChannelCount];
    std::uint32_t clock = 0;             // Clock, quarter hertz

    // Song position.
    std::uint8_t order = 0;              // entry of the order table
    std::uint8_t row = 0;                // next row to read
    std::uint8_t speed = kStartSpeed;    // ticks per row
    std::uint8_t tempo = kStartTempo;
    std::uint8_t tick_in_row = 0;        // 0 on the tick that reads a row
    std::uint8_t break_row = 0;
    bool position_jump = false;          // go on at the next order, row break_row
    bool loop_jump = false;              // go to break_row in this pattern
    std::uint8_t pattern_delay = 0;      // EEx asked for this many row lengths
    std::uint8_t pattern_delay_left = 0;
    bool song_end = false;               // F00 on this row: go on at order 0, row 0

    // Output timing.
    std::uint32_t tick_frames_left = 0;  // frames until the next tick
    std::uint32_t tick_remainder = 0;    // carried fraction, in 1/tempo frames
    std::uint64_t frames_played = 0;
};

// Starts `module` from order 0, row 0, speed 6, tempo 125. The first tick
// runs before the first frame is mixed. The song never ends: after the last
// order, or after a row that holds F00, play goes on at order 0, row 0 with
// the speed and tempo it had, until the player is given something else.
void start(Player& p, const Module& module, Clock clock);

// Runs the sequencer for one tick and returns the tick's length in frames.
// render() calls it; tests call it to read the voice registers tick by tick.
std::uint32_t step_tick(Player& p);

// Mixes the next `frames` stereo frames (left, right) into out, running the
// sequencer at each tick's start. Channels 1 and 4 go left, 2 and 3 right.
void render(Player& p, std::int16_t* out, std::uint32_t frames);

// Mixes `frames` frames from the voice registers alone, without the
// sequencer: the sound chip's side of the line.
void mix(Voice (&voices)[kChannelCount], std::uint32_t clock, std::int16_t* out, std::uint32_t frames);

}  // namespace modplayer
