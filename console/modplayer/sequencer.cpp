// The sequencer: reads rows, runs the effects tick by tick, and writes the
// voice registers. It follows the classic tracker's replay routine, quirks
// included; where it keeps one on purpose a comment says so.
#include "modplayer/player.h"

#include <algorithm>

namespace modplayer {

namespace {

constexpr int kNotes = 36;
constexpr int kTableRow = kNotes + 1;  // each finetune's notes end with a 0
constexpr std::uint16_t kMinPeriod = 113;
constexpr std::uint16_t kMaxPeriod = 856;
constexpr std::uint16_t kPeriodMask = 0x0FFF;

// Periods of the 36 notes for each finetune 0..7, -8..-1, each followed by 0.
// Arpeggio can look up to 15 notes past a row's end; the zeros after the last
// row keep that inside the table (a period of 0 holds the voice).
constexpr std::uint16_t kPeriods[16 * kTableRow + 15] = {
    // 0
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113, 0,
    // 1
    850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450,
    425, 401, 379, 357, 337, 318, 300, 284, 268, 253, 239, 225,
    213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113, 0,
    // 2
    844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447,
    422, 398, 376, 355, 335, 316, 298, 282, 266, 251, 237, 224,
    211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112, 0,
    // 3
    838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444,
    419, 395, 373, 352, 332, 314, 296, 280, 264, 249, 235, 222,
    209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111, 0,
    // 4
    832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441,
    416, 392, 370, 350, 330, 312, 294, 278, 262, 247, 233, 220,
    208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110, 0,
    // 5
    826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437,
    413, 390, 368, 347, 328, 309, 292, 276, 260, 245, 232, 219,
    206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109, 0,
    // 6
    820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434,
    410, 387, 365, 345, 325, 307, 290, 274, 258, 244, 230, 217,
    205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109, 0,
    // 7
    814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431,
    407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228, 216,
    204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108, 0,
    // -8
    907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480,
    453, 428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240,
    226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 0,
    // -7
    900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477,
    450, 425, 401, 379, 357, 337, 318, 300, 284, 268, 253, 238,
    225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119, 0,
    // -6
    894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474,
    447, 422, 398, 376, 355, 335, 316, 298, 282, 266, 251, 237,
    223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 0,
    // -5
    887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470,
    444, 419, 395, 373, 352, 332, 314, 296, 280, 264, 249, 235,
    222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 0,
    // -4
    881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467,
    441, 416, 392, 370, 350, 330, 312, 294, 278, 262, 247, 233,
    220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117, 0,
    // -3
    875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463,
    437, 413, 390, 368, 347, 328, 309, 292, 276, 260, 245, 232,
    219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 0,
    // -2
    868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460,
    434, 410, 387, 365, 345, 325, 307, 290, 274, 258, 244, 230,
    217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 0,
    // -1
    862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457,
    431, 407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228,
    216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 0,
    // past the end
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

constexpr std::uint8_t kVibratoSine[32] = {
    0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
    255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24,
};

// Effect numbers, the cell's byte 2 low nibble.
enum Effect : std::uint8_t {
    kArpeggio = 0x0,
    kPortaUp = 0x1,
    kPortaDown = 0x2,
    kTonePorta = 0x3,
    kVibrato = 0x4,
    kTonePortaVolumeSlide = 0x5,
    kVibratoVolumeSlide = 0x6,
    kTremolo = 0x7,
    kSampleOffset = 0x9,
    kVolumeSlide = 0xA,
    kPositionJump = 0xB,
    kSetVolume = 0xC,
    kPatternBreak = 0xD,
    kExtended = 0xE,
    kSetSpeed = 0xF,
};

// Extended effects, Exy with x here.
enum Extended : std::uint8_t {
    kFilter = 0x0,
    kFinePortaUp = 0x1,
    kFinePortaDown = 0x2,
    kGlissando = 0x3,
    kVibratoWave = 0x4,
    kSetFinetune = 0x5,
    kPatternLoop = 0x6,
    kTremoloWave = 0x7,
    kUnused8 = 0x8,
    kRetrigger = 0x9,
    kFineVolumeUp = 0xA,
    kFineVolumeDown = 0xB,
    kNoteCut = 0xC,
    kNoteDelay = 0xD,
    kPatternDelay = 0xE,
    kInvertLoop = 0xF,
};

constexpr std::uint8_t kFirstTempo = 32;  // Fxx from here on sets the tempo

const std::uint16_t* finetune_row(const Channel& c) { return kPeriods + c.finetune * kTableRow; }

std::uint8_t effect_of(const Channel& c) { return (c.command >> 8) & 0x0F; }
std::uint8_t param_of(const Channel& c) { return c.command & 0xFF; }
std::uint8_t param_x(const Channel& c) { return (c.command >> 4) & 0x0F; }
std::uint8_t param_y(const Channel& c) { return c.command & 0x0F; }
std::uint16_t note_period(const Channel& c) { return c.note & kPeriodMask; }

struct Sequencer {
    Player& p;

    // --- voice registers -------------------------------------------------

    // The block from the channel's start, never past its sample's data.
    std::uint32_t block_bytes(const Channel& c, const std::int8_t* from, std::uint16_t words) {
        if (from == nullptr || c.sample_end == nullptr || from >= c.sample_end) return 0;
        return std::min<std::uint32_t>(2u * words, static_cast<std::uint32_t>(c.sample_end - from));
    }

    void set_period(int ch, std::uint16_t period) { p.voices[ch].period = period; }
    void set_volume(int ch, std::uint8_t volume) { p.voices[ch].volume = volume; }

    void set_loop(int ch) {
        Channel& c = p.channels[ch];
        Voice& v = p.voices[ch];
        v.loop = c.loop_start;
        v.loop_length = block_bytes(c, c.loop_start, c.loop_length);
        if (v.loop_length < 2u * kMinLoopWords) v.loop_length = 0;
        // A voice that ran out of points keeps fetching its loop block on the
        // chip; given a real loop now, it sounds that loop (sample swapping).
        if (v.started && !v.sounding && v.loop_length != 0) {
            v.block = v.loop;
            v.block_length = v.loop_length;
            v.position = 0;
            v.sounding = true;
        }
    }

    void strike(int ch) {
        Channel& c = p.channels[ch];
        Voice& v = p.voices[ch];
        v.block = c.start;
        v.block_length = block_bytes(c, c.start, c.length);
        v.position = 0;
        v.period = c.period;
        v.sounding = v.block_length != 0;
        v.started = true;
    }

    // --- row ----------------------------------------------------------------

    void load_sample(int ch, int number) {
        Channel& c = p.channels[ch];
        const Sample& s = p.module.samples[number - 1];
        c.start = s.data;
        c.sample_end = s.data + 2u * s.length;
        c.length = s.length;
        c.finetune = s.finetune;
        c.volume = s.volume;
        if (s.loop_length >= kMinLoopWords && s.loop_start > 0) {
            // A looped sample plays up to its loop's end, never beyond.
            c.loop_start = s.data + 2u * s.loop_start;
            c.length = static_cast<std::uint16_t>(s.loop_start + s.loop_length);
        } else {
            // With the loop at the start the whole sample plays first.
            c.loop_start = s.data;
        }
        c.loop_length = s.loop_length;
    }

    void set_note_period(int ch) {
        Channel& c = p.channels[ch];
        std::uint16_t note = note_period(c);
        int i = 0;
        while (note < kPeriods[i]) ++i;  // stops at the row's closing 0
        c.period = finetune_row(c)[i];
        if ((c.command & 0x0FF0) != 0x0ED0) {  // a delayed note strikes later
            if (!(c.wave_control & 0x04)) c.vibrato_position = 0;
            if (!(c.wave_control & 0x40)) c.tremolo_position = 0;
            strike(ch);
        }
        row_effects(ch);
    }

    void set_tone_target(Channel& c) {
        std::uint16_t note = note_period(c);
        const std::uint16_t* row = finetune_row(c);
        int i = 0;
        while (i < kTableRow && note < row[i]) ++i;
        if (i == kTableRow) i = kNotes - 1;
        // Negative finetunes aim one note lower, as the classic tracker does.
        if ((c.finetune & 0x08) && i > 0) --i;
        c.wanted_period = row[i];
        c.tone_up = false;
        if (c.period == c.wanted_period)
            c.wanted_period = 0;
        else if (c.period > c.wanted_period)
            c.tone_up = true;
    }

    void play_cell(int ch, const std::uint8_t* cell) {
        Channel& c = p.channels[ch];
        if (c.note == 0 && c.command == 0) set_period(ch, c.period);
        c.note = static_cast<std::uint16_t>(cell[0] << 8 | cell[1]);
        c.command = static_cast<std::uint16_t>(cell[2] << 8 | cell[3]);
        int number = (cell[0] & 0xF0) | (cell[2] >> 4);
        // Numbers above 31 name no record: the cell keeps the old sample.
        if (number >= 1 && number <= kSampleCount) load_sample(ch, number);

        if (note_period(c) == 0) {
            row_effects(ch);
            return;
        }
        if ((c.command & 0x0FF0) == 0x0E50) {
            c.finetune = param_y(c);
            set_note_period(ch);
            return;
        }
        switch (effect_of(c)) {
        case kTonePorta:
        case kTonePortaVolumeSlide:
            set_tone_target(c);
            row_effects(ch);
            break;
        case kSampleOffset:
            // The offset is applied before the strike and, once more, after
            // it; the second one shows only in a later note without a sample
            // number. Kept on purpose: modules were made to sound that way.
            row_effects(ch);
            set_note_period(ch);
            break;
        default:
            set_note_period(ch);
            break;
        }
    }

    // Effects that act when a row is read.
    void row_effects(int ch) {
        Channel& c = p.channels[ch];
        switch (effect_of(c)) {
        case kSampleOffset: sample_offset(c); break;
        case kPositionJump: position_jump(c); break;
        case kPatternBreak: pattern_break(c); break;
        case kExtended: extended(ch); break;
        case kSetVolume: set_volume_effect(ch); break;
        case kSetSpeed: set_speed(c); break;
        default: set_period(ch, c.period); break;
        }
    }

    // Effects that act on the ticks after a row's first.
    void tick_effects(int ch) {
        Channel& c = p.channels[ch];
        if ((c.command & 0x0FFF) == 0) {
            set_period(ch, c.period);
            return;
        }
        switch (effect_of(c)) {
        case kArpeggio: arpeggio(ch); break;
        case kPortaUp: porta_up(ch, param_of(c)); break;
        case kPortaDown: porta_down(ch, param_of(c)); break;
        case kTonePorta:
            if (param_of(c) != 0) {
                c.tone_speed = param_of(c);
                c.command &= 0xFF00;
            }
            tone_porta(ch);
            break;
        case kVibrato:
            take_speed_depth(c.vibrato_command, param_of(c));
            vibrato(ch);
            break;
        case kTonePortaVolumeSlide:
            tone_porta(ch);
            volume_slide(ch);
            break;
        case kVibratoVolumeSlide:
            vibrato(ch);
            volume_slide(ch);
            break;
        case kExtended: extended(ch); break;
        case kTremolo:
            set_period(ch, c.period);
            take_speed_depth(c.tremolo_command, param_of(c));
            tremolo(ch);
            break;
        case kVolumeSlide:
            set_period(ch, c.period);
            volume_slide(ch);
            break;
        default: set_period(ch, c.period); break;
        }
    }

    // --- effects ------------------------------------------------------------

    void arpeggio(int ch) {
        Channel& c = p.channels[ch];
        int step = p.tick_in_row % 3;
        if (step == 0) {
            set_period(ch, c.period);
            return;
        }
        int add = step == 1 ? param_x(c) : param_y(c);
        const std::uint16_t* row = finetune_row(c);
        for (int i = 0; i < kTableRow; ++i) {
            if (c.period >= row[i]) {
                set_period(ch, row[i + add]);
                return;
            }
        }
    }

    void porta_up(int ch, std::uint8_t amount) {
        Channel& c = p.channels[ch];
        c.period = static_cast<std::uint16_t>(c.period - amount);
        if ((c.period & kPeriodMask) < kMinPeriod) c.period = (c.period & 0xF000) | kMinPeriod;
        set_period(ch, c.period & kPeriodMask);
    }

    void porta_down(int ch, std::uint8_t amount) {
        Channel& c = p.channels[ch];
        c.period = static_cast<std::uint16_t>(c.period + amount);
        if ((c.period & kPeriodMask) >= kMaxPeriod) c.period = (c.period & 0xF000) | kMaxPeriod;
        set_period(ch, c.period & kPeriodMask);
    }

    void tone_porta(int ch) {
        Channel& c = p.channels[ch];
        if (c.wanted_period == 0) return;
        if (c.tone_up) {
            c.period = static_cast<std::uint16_t>(c.period - c.tone_speed);
            if (static_cast<std::int16_t>(c.period) <= static_cast<std::int16_t>(c.wanted_period)) {
                c.period = c.wanted_period;
                c.wanted_period = 0;
            }
        } else {
            c.period = static_cast<std::uint16_t>(c.period + c.tone_speed);
            if (static_cast<std::int16_t>(c.period) >= static_cast<std::int16_t>(c.wanted_period)) {
                c.period = c.wanted_period;
                c.wanted_period = 0;
            }
        }
        std::uint16_t heard = c.period;
        if (c.glissando & 0x0F) {
            // Glissando: sound the first note of the finetune's table whose
            // period is at or below the slide's, never a lower note.
            const std::uint16_t* row = finetune_row(c);
            int i = 0;
            while (i < kNotes && heard < row[i]) ++i;
            heard = row[std::min(i, kNotes - 1)];
        }
        set_period(ch, heard);
    }

    // Vibrato and Tremolo keep their speed (x) and depth (y) where the new
    // parameter has a 0.
    static void take_speed_depth(std::uint8_t& kept, std::uint8_t param) {
        if (param & 0x0F) kept = (kept & 0xF0) | (param & 0x0F);
        if (param & 0xF0) kept = (kept & 0x0F) | (param & 0xF0);
    }

    // The waveform's value at a position, 0 to 255, for Vibrato and Tremolo;
    // `sign_position` decides the ramp's direction.
    static int wave_value(std::uint8_t wave, std::uint8_t position, std::uint8_t sign_position) {
        int index = (position >> 2) & 0x1F;
        switch (wave & 0x03) {
        case 0: return kVibratoSine[index];
        case 1: {
            int ramp = (index << 3) & 0xFF;
            return (sign_position & 0x80) ? 255 - ramp : ramp;
        }
        default: return 255;
        }
    }

    void vibrato(int ch) {
        Channel& c = p.channels[ch];
        int depth = wave_value(c.wave_control, c.vibrato_position, c.vibrato_position);
        depth = (depth * (c.vibrato_command & 0x0F)) >> 7;
        int period = (c.vibrato_position & 0x80) ? c.period - depth : c.period + depth;
        set_period(ch, static_cast<std::uint16_t>(period));
        c.vibrato_position = static_cast<std::uint8_t>(c.vibrato_position + ((c.vibrato_command >> 2) & 0x3C));
    }

    void tremolo(int ch) {
        Channel& c = p.channels[ch];
        // The ramp takes its direction from the vibrato's position: a slip in
        // the classic tracker that modules rely on.
        int depth = wave_value(c.wave_control >> 4, c.tremolo_position, c.vibrato_position);
        depth = (depth * (c.tremolo_command & 0x0F)) >> 6;
        int volume = (c.tremolo_position & 0x80) ? c.volume - depth : c.volume + depth;
        set_volume(ch, static_cast<std::uint8_t>(std::clamp(volume, 0, int{kMaxVolume})));
        c.tremolo_position = static_cast<std::uint8_t>(c.tremolo_position + ((c.tremolo_command >> 2) & 0x3C));
    }

    void volume_up(int ch, int amount) {
        Channel& c = p.channels[ch];
        c.volume = static_cast<std::uint8_t>(std::min(c.volume + amount, int{kMaxVolume}));
        set_volume(ch, c.volume);
    }

    void volume_down(int ch, int amount) {
        Channel& c = p.channels[ch];
        c.volume = static_cast<std::uint8_t>(std::max(c.volume - amount, 0));
        set_volume(ch, c.volume);
    }

    void volume_slide(int ch) {
        const Channel& c = p.channels[ch];
        if (param_x(c) != 0)
            volume_up(ch, param_x(c));
        else
            volume_down(ch, param_y(c));
    }

    void sample_offset(Channel& c) {
        if (param_of(c) != 0) c.sample_offset = param_of(c);
        std::uint32_t words = std::uint32_t{c.sample_offset} << 7;
        if (words < c.length) {
            c.length = static_cast<std::uint16_t>(c.length - words);
            c.start += 2 * words;
        } else {
            c.length = 1;
        }
    }

    void position_jump(const Channel& c) {
        p.order = static_cast<std::uint8_t>(param_of(c) - 1);
        p.break_row = 0;
        p.position_jump = true;
    }

    void pattern_break(const Channel& c) {
        int target = param_x(c) * 10 + param_y(c);
        p.break_row = target < kRowsPerPattern ? static_cast<std::uint8_t>(target) : 0;
        p.position_jump = true;
    }

    void set_volume_effect(int ch) {
        Channel& c = p.channels[ch];
        c.volume = std::min(param_of(c), kMaxVolume);
        set_volume(ch, c.volume);
    }

    void set_speed(const Channel& c) {
        std::uint8_t x = param_of(c);
        if (x == 0) {
            // The classic tracker stops at F00. On the console a module
            // repeats until it is stopped or replaced, so the end F00 marks
            // is taken like the end of the order table: the row plays out,
            // then play goes on at order 0, row 0.
            p.song_end = true;
        } else if (x < kFirstTempo) {
            p.speed = x;
            p.tick_in_row = 0;
        } else {
            p.tick_remainder = p.tick_remainder * x / p.tempo;
            p.tempo = x;
        }
    }

    void retrigger(int ch) {
        strike(ch);
        set_loop(ch);
    }

    void extended(int ch) {
        Channel& c = p.channels[ch];
        std::uint8_t y = param_y(c);
        bool first_tick = p.tick_in_row == 0;
        switch (param_x(c)) {
        case kFilter:
        case kUnused8:
            break;  // the console has no filter to switch
        case kFinePortaUp:
            if (first_tick) porta_up(ch, y);
            break;
        case kFinePortaDown:
            if (first_tick) porta_down(ch, y);
            break;
        case kGlissando: c.glissando = (c.glissando & 0xF0) | y; break;
        case kVibratoWave: c.wave_control = (c.wave_control & 0xF0) | y; break;
        case kSetFinetune: c.finetune = y; break;
        case kPatternLoop:
            if (!first_tick) break;
            if (y == 0) {
                c.loop_row = p.row;
            } else if (c.loop_count == 0) {
                c.loop_count = y;
                p.break_row = c.loop_row;
                p.loop_jump = true;
            } else if (--c.loop_count != 0) {
                p.break_row = c.loop_row;
                p.loop_jump = true;
            }
            break;
        case kTremoloWave: c.wave_control = static_cast<std::uint8_t>((c.wave_control & 0x0F) | y << 4); break;
        case kRetrigger:
            if (y == 0) break;
            // On the row's first tick a note has just struck by itself.
            if (first_tick && note_period(c) != 0) break;
            if (p.tick_in_row % y == 0) retrigger(ch);
            break;
        case kFineVolumeUp:
            if (first_tick) volume_up(ch, y);
            break;
        case kFineVolumeDown:
            if (first_tick) volume_down(ch, y);
            break;
        case kNoteCut:
            if (p.tick_in_row == y) {
                c.volume = 0;
                set_volume(ch, 0);
            }
            break;
        case kNoteDelay:
            if (p.tick_in_row == y && note_period(c) != 0) retrigger(ch);
            break;
        case kPatternDelay:
            if (first_tick && p.pattern_delay_left == 0) p.pattern_delay = static_cast<std::uint8_t>(y + 1);
            break;
        case kInvertLoop:
            // The classic tracker flips the loop's bytes in the sample data
            // itself; modules here are read-only, so only the setting is kept.
            c.glissando = static_cast<std::uint8_t>((c.glissando & 0x0F) | y << 4);
            break;
        }
    }

    // --- song position --------------------------------------------------------

    void read_row() {
        const std::uint8_t* row = p.module.patterns +
            (std::uint32_t{p.module.orders[p.order & 0x7F]} * kRowsPerPattern + p.row) * kRowSize;
        for (int ch = 0; ch < kChannelCount; ++ch) {
            play_cell(ch, row + ch * kCellSize);
            set_volume(ch, p.channels[ch].volume);
        }
        // After the strikes the chip takes every channel's loop block.
        for (int ch = 0; ch < kChannelCount; ++ch) set_loop(ch);
    }

    void next_order() {
        p.row = p.break_row;
        p.break_row = 0;
        p.position_jump = false;
        p.order = (p.order + 1) & 0x7F;
        // Past the last order play goes on at order 0; the restart byte is not used.
        if (p.order >= p.module.song_length) p.order = 0;
    }

    // The end F00 marks outweighs a jump or a break on the same row, as the
    // end of the order table does: speed, tempo and loop counts stay as they are.
    void back_to_start() {
        p.song_end = false;
        p.position_jump = false;
        p.break_row = 0;
        p.order = 0;
        p.row = 0;
    }

    void end_row() {
        // Every pass of a delayed row steps the row on and all but the last
        // step it back; a break taken on the first pass so lands one row
        // past its target, as in the classic tracker.
        ++p.row;
        if (p.pattern_delay != 0) {
            p.pattern_delay_left = p.pattern_delay;
            p.pattern_delay = 0;
        }
        if (p.pattern_delay_left != 0 && --p.pattern_delay_left != 0) --p.row;
        if (p.loop_jump) {
            p.loop_jump = false;
            p.row = p.break_row;
            p.break_row = 0;
        }
        if (p.row >= kRowsPerPattern) next_order();
    }

    void tick() {
        if (p.tick_in_row == 0) {
            if (p.pattern_delay_left == 0) {
                read_row();
            } else {
                // A delayed row repeats its tick effects, first tick included.
                for (int ch = 0; ch < kChannelCount; ++ch) tick_effects(ch);
            }
            end_row();
        } else {
            for (int ch = 0; ch < kChannelCount; ++ch) tick_effects(ch);
        }
        if (p.position_jump) next_order();
        // A delayed F00 row plays all its passes, and the wrap waits for the
        // last so that the delay's row steps cannot move it off row 0.
        if (p.song_end && p.pattern_delay_left == 0) back_to_start();
        if (++p.tick_in_row >= p.speed) p.tick_in_row = 0;
    }
};

}  // namespace

void start(Player& p, const Module& module, Clock clock) {
    p = Player{};
    p.module = module;
    p.clock = static_cast<std::uint32_t>(clock);
}

std::uint32_t step_tick(Player& p) {
    Sequencer{p}.tick();
    // 2.5 s / tempo at 48,000 frames a second.
    constexpr std::uint32_t kFramesPerTempo = kOutputRate * 5 / 2;
    std::uint32_t frames = kFramesPerTempo / p.tempo;
    p.tick_remainder += kFramesPerTempo % p.tempo;
    if (p.tick_remainder >= p.tempo) {
        p.tick_remainder -= p.tempo;
        ++frames;
    }
    return frames;
}

}  // namespace modplayer
