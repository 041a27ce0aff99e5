#include "headless/wav_writer.h"

#include "core/modplay.h"
#include "script/escape.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <sys/stat.h>

namespace console::headless {

namespace {

constexpr u32 kSampleRate = core::kAudioRate;
constexpr u16 kChannels = 2;
constexpr u16 kBitsPerSample = 16;
constexpr u32 kFrameBytes = kChannels * kBitsPerSample / 8;
constexpr u64 kRiffSizeOffset = 4;
constexpr u64 kDataSizeOffset = 40;
constexpr u32 kHeaderBytes = 44;
// The sound goes out, and the header's sizes are brought up to date, once
// per second of sound.
constexpr u64 kBytesPerSecond = u64(kSampleRate) * kFrameBytes;
// A RIFF file cannot say more than 4 GiB; such a run keeps its samples and
// a header that says as much as it can.
constexpr u64 kMaxData = std::numeric_limits<u32>::max() - kHeaderBytes;
// What a header says when the length is not known: a stream.
constexpr u32 kOpenLength = std::numeric_limits<u32>::max();
// The temporary name the file has until its header is in it.
constexpr const char* kTempTag = "tarv-part";

void put_u16(unsigned char* p, u16 v) {
    p[0] = v & 0xFF;
    p[1] = v >> 8;
}
void put_u32(unsigned char* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF;
}

void make_header(unsigned char* h, u32 riff_bytes, u32 data_bytes) {
    std::memcpy(h, "RIFF", 4);
    put_u32(h + kRiffSizeOffset, riff_bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_u32(h + 16, 16);  // size of the fmt chunk
    put_u16(h + 20, 1);   // PCM
    put_u16(h + 22, kChannels);
    put_u32(h + 24, kSampleRate);
    put_u32(h + 28, kSampleRate * kFrameBytes);
    put_u16(h + 32, kFrameBytes);
    put_u16(h + 34, kBitsPerSample);
    std::memcpy(h + 36, "data", 4);
    put_u32(h + kDataSizeOffset, data_bytes);
}

void make_header(unsigned char* h, u64 data_bytes) {
    const u32 data = static_cast<u32>(std::min(data_bytes, kMaxData));
    make_header(h, data + kHeaderBytes - 8, data);
}

}  // namespace

WavWriter::~WavWriter() {
    std::string ignored;
    close(ignored);
}

bool WavWriter::open(const std::string& path, std::string& error) {
    stopped_ = false;
    data_written_ = header_says_ = 0;
    pending_.clear();
    pending_.reserve(kBytesPerSecond + kBytesPerSecond / 10);
    unsigned char h[kHeaderBytes];
    struct stat st {};
    bool ok;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A pipe, a FIFO or a device: written as it comes.
        make_header(h, kOpenLength, kOpenLength);
        ok = file_.create(path) && file_.write(h, sizeof h);
    } else {
        // The name is given to a file that already holds its header, so it
        // never stands for an empty file, not even for a moment.
        make_header(h, 0);
        ok = file_.create_beside(path, kTempTag) && file_.write(h, sizeof h) && file_.publish();
    }
    if (!ok) {
        stopped_ = file_.stopped();
        error = stopped_ ? "" : "--audio: cannot write '" + script::escaped(path) + "': " + file_.reason();
        file_.discard();
        return false;
    }
    return true;
}

bool WavWriter::write(const s16* frames, int count, std::string& reason) {
    if (!file_.is_open()) return true;
    // Little-endian samples, whatever the machine.
    const size_t at = pending_.size();
    pending_.resize(at + static_cast<size_t>(count) * kFrameBytes);
    for (int i = 0; i < count * 2; ++i) put_u16(&pending_[at + 2 * static_cast<size_t>(i)], static_cast<u16>(frames[i]));
    if (pending_.size() >= kBytesPerSecond) return flush(reason);
    return true;
}

bool WavWriter::flush(std::string& reason) {
    // A file whose folder went away takes the sound into nothing: that is a
    // failure too, seen once a second.
    if (!file_.still_in_place()) return fail(reason);
    if (!pending_.empty()) {
        const u64 before = file_.size();
        const bool ok = file_.write(pending_.data(), pending_.size());
        data_written_ += file_.size() - before;
        pending_.clear();
        if (!ok) return fail(reason);
    }
    // Keep the header true as the file grows, so that a run killed without
    // a chance to finish still leaves a file that plays up to the last second.
    if (file_.seekable() && header_says_ != data_written_ && !write_sizes(data_written_)) return fail(reason);
    return true;
}

bool WavWriter::write_sizes(u64 data_bytes) {
    // Both sizes go out in one write of everything between them, so that a
    // run killed at any moment leaves a header whose two sizes agree.
    unsigned char h[kHeaderBytes];
    make_header(h, data_bytes);
    if (!file_.write_at(kRiffSizeOffset, h + kRiffSizeOffset, kDataSizeOffset + 4 - kRiffSizeOffset)) return false;
    header_says_ = data_bytes;
    return true;
}

bool WavWriter::fail(std::string& reason) {
    stopped_ = file_.stopped();
    reason = file_.reason();
    if (file_.seekable()) {
        // The header says what the file holds: every whole sample frame
        // written, or, when even the header cannot be written, what it said
        // last; the file is cut to match.
        const u64 whole = std::min(data_written_ / kFrameBytes * kFrameBytes, kMaxData);
        const u64 keep = header_says_ == whole || write_sizes(whole) ? whole : header_says_;
        file_.cut(kHeaderBytes + keep);
    }
    file_.leave();
    pending_.clear();
    return false;
}

bool WavWriter::close(std::string& reason) {
    if (!file_.is_open()) return true;
    if (!flush(reason)) return false;
    if (!file_.sync() || !file_.close()) {
        stopped_ = file_.stopped();
        reason = file_.reason();
        file_.leave();
        return false;
    }
    return true;
}

}  // namespace console::headless
