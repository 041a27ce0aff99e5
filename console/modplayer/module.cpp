/*
 * Turns the raw bytes of a module into a Module whose pointers lead back into those bytes, so the
 * bytes must outlive it. Both loaders read the header first, because the pattern count fixes where
 * sample data begins, and then walk the sample records. One loader knows the size and rejects what
 * does not fit; the other gets no size and clamps values instead.
 */
#include "modplayer/module.h"

#include <algorithm>
#include <cstring>

namespace modplayer {

namespace {

constexpr char kTag[4] = {'M', '.', 'K', '.'};
constexpr std::uint8_t kMaxSongLength = 128;

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// The result needs 16 bits: an entry of 255 gives 256 patterns.
std::uint16_t count_patterns(const std::uint8_t* orders) {
    // Every entry counts, in use or not: that is how the file was saved.
    std::uint8_t highest = *std::max_element(orders, orders + kOrderTableSize);
    return static_cast<std::uint16_t>(highest + 1);
}

void read_header(Module& m, const std::uint8_t* b) {
    m = Module{};
    m.bytes = b;
    m.song_length = b[kSongLengthOffset];
    m.orders = b + kOrderTableOffset;
    m.pattern_count = count_patterns(m.orders);
    m.patterns = b + kPatternsOffset;
}

// Fills the sample table from the records; the data follows the last
// pattern in record order. Returns the offset one past the last sample.
std::uint64_t read_samples(Module& m) {
    const std::uint8_t* b = m.bytes;
    // With 3 as the highest order entry, four patterns put the first sample at 1084 + 4 * 1024 =
    // 5180.
    std::uint64_t offset = kPatternsOffset + std::uint64_t{m.pattern_count} * kPatternSize;
    for (int i = 0; i < kSampleCount; ++i) {
        const std::uint8_t* r = b + kSampleRecordsOffset + i * kSampleRecordSize;
        Sample& s = m.samples[i];
        s.data = reinterpret_cast<const std::int8_t*>(b) + offset;
        s.length = be16(r + kRecordLength);
        s.finetune = r[kRecordFinetune] & 0x0F;
        s.volume = r[kRecordVolume];
        s.loop_start = be16(r + kRecordLoopStart);
        s.loop_length = be16(r + kRecordLoopLength);
        // Lengths are in words, hence the doubling; an empty sample leaves the offset where it
        // was.
        offset += 2u * s.length;
    }
    return offset;
}

}  // namespace

const char* load_checked(Module& m, const void* bytes, std::uint32_t size) {
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    m = Module{};
    if (b == nullptr || size < kPatternsOffset) return "too short for a module header";
    if (std::memcmp(b + kTagOffset, kTag, sizeof kTag) != 0)
        return "not a 4-channel, 31-sample module (tag is not \"M.K.\")";
    // Built in a local, so a failure at any later check leaves m empty.
    Module loaded;
    read_header(loaded, b);
    if (loaded.song_length == 0 || loaded.song_length > kMaxSongLength)
        return "song length outside 1 to 128";
    if (kPatternsOffset + std::uint64_t{loaded.pattern_count} * kPatternSize > size)
        return "the patterns named in the order table run past the end";
    std::uint64_t end = read_samples(loaded);
    if (end > size) return "sample data runs past the end";
    for (const Sample& s : loaded.samples) {
        if (s.loop_length >= kMinLoopWords &&
            std::uint32_t{s.loop_start} + s.loop_length > s.length)
            return "sample loop runs past the sample's end";
    }
    for (Sample& s : loaded.samples) s.volume = std::min(s.volume, kMaxVolume);
    // The computed end, not the size passed in, so trailing bytes are not counted.
    loaded.size = static_cast<std::uint32_t>(end);
    m = loaded;
    return nullptr;
}

void load_trusted(Module& m, const void* bytes) {
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    read_header(m, b);
    m.song_length = std::clamp<std::uint8_t>(m.song_length, 1, kMaxSongLength);
    m.size = static_cast<std::uint32_t>(read_samples(m));
    for (Sample& s : m.samples) {
        s.volume = std::min(s.volume, kMaxVolume);
        if (s.loop_length < kMinLoopWords) continue;
        // The start is clamped first so that the subtraction below cannot go negative. With length
        // 100, start 90 and loop 20, the loop becomes 10; a start of 120 becomes 100 and the loop
        // 0.
        s.loop_start = std::min(s.loop_start, s.length);
        s.loop_length = std::min<std::uint16_t>(s.loop_length, s.length - s.loop_start);
    }
}

void first_sample_name(const void* bytes, char (&name)[kSampleNameSize + 1]) {
    // Zeroing everything first supplies the terminator, even after a full 22 characters.
    std::memset(name, 0, sizeof name);
    if (bytes == nullptr) return;
    const auto* r = static_cast<const char*>(bytes) + kSampleRecordsOffset;
    for (std::uint32_t i = 0; i < kSampleNameSize && r[i] != '\0'; ++i) name[i] = r[i];
}

}  // namespace modplayer
