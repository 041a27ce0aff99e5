// The "M.K." module layout: 4 channels, 31 sample records, 64-row patterns.
//
// A module is read in place: nothing here copies or writes its bytes. Every
// pointer that loading hands out lies inside the bytes it was given, so the
// sequencer and the mixer may follow them without further checks.
#pragma once

#include <cstdint>

namespace modplayer {

// File offsets and sizes. Numbers of more than one byte are big-endian.
inline constexpr std::uint32_t kTitleSize = 20;
inline constexpr std::uint32_t kSampleRecordsOffset = 20;
inline constexpr std::uint32_t kSampleRecordSize = 30;
inline constexpr int kSampleCount = 31;
inline constexpr std::uint32_t kSampleNameSize = 22;
inline constexpr std::uint32_t kSongLengthOffset = 950;
inline constexpr std::uint32_t kOrderTableOffset = 952;
inline constexpr std::uint32_t kOrderTableSize = 128;
inline constexpr std::uint32_t kTagOffset = 1080;
inline constexpr std::uint32_t kPatternsOffset = 1084;
inline constexpr int kChannelCount = 4;
inline constexpr int kRowsPerPattern = 64;
inline constexpr std::uint32_t kCellSize = 4;
inline constexpr std::uint32_t kRowSize = kChannelCount * kCellSize;
inline constexpr std::uint32_t kPatternSize = kRowsPerPattern * kRowSize;

// Offsets inside a sample record.
inline constexpr std::uint32_t kRecordLength = 22;      // words, 2 bytes
inline constexpr std::uint32_t kRecordFinetune = 24;    // signed 4 bits, low nibble
inline constexpr std::uint32_t kRecordVolume = 25;      // 0 to 64
inline constexpr std::uint32_t kRecordLoopStart = 26;   // words, 2 bytes
inline constexpr std::uint32_t kRecordLoopLength = 28;  // words, 2 bytes

inline constexpr std::uint8_t kMaxVolume = 64;
// A loop shorter than this many words does not loop.
inline constexpr std::uint16_t kMinLoopWords = 2;

struct Sample {
    const std::int8_t* data = nullptr;  // first point
    std::uint16_t length = 0;           // words
    std::uint16_t loop_start = 0;       // words; loop_start + loop_length <= length
    std::uint16_t loop_length = 0;      // words; below kMinLoopWords: no loop
    std::uint8_t finetune = 0;          // 0 to 15 (8 to 15 are -8 to -1)
    std::uint8_t volume = 0;            // 0 to 64
};

struct Module {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;             // bytes the layout spans
    std::uint8_t song_length = 0;       // 1 to 128
    std::uint16_t pattern_count = 0;    // 1 to 256
    const std::uint8_t* orders = nullptr;
    const std::uint8_t* patterns = nullptr;
    Sample samples[kSampleCount];
};

// Loads a module of `size` bytes from outside. Returns nullptr when it is
// fit to play, otherwise a one-line reason and the module is left empty.
// Fit means: the tag is "M.K.", the song length is 1 to 128, the patterns
// named in the order table and every sample's data lie inside the bytes, and
// every loop lies inside its sample. Volumes above 64 are taken as 64.
const char* load_checked(Module& m, const void* bytes, std::uint32_t size);

// Loads a module that is trusted to be whole, the way the console takes the
// game's built-in ones: its size is what the header says. Values that would
// still lead outside the module (loops past a sample's end, volumes above 64)
// are clamped all the same.
void load_trusted(Module& m, const void* bytes);

// Record 1's name, up to its first zero byte (at most 22 characters); what
// the events log calls the module.
void first_sample_name(const void* bytes, char (&name)[kSampleNameSize + 1]);

}  // namespace modplayer
