#include "headless/wav_writer.h"

#include "core/modplay.h"
#include "script/escape.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace console::headless {

namespace {

constexpr u32 kSampleRate = core::kAudioRate;
constexpr u16 kChannels = 2;
constexpr u16 kBitsPerSample = 16;
constexpr long kRiffSizeOffset = 4;
constexpr long kDataSizeOffset = 40;
constexpr u32 kHeaderBytes = 44;
// The header's sizes are brought up to date once per second of sound.
constexpr u64 kHeaderEvery = u64(kSampleRate) * kChannels * kBitsPerSample / 8;

void put_u16(unsigned char* p, u16 v) {
    p[0] = v & 0xFF;
    p[1] = v >> 8;
}
void put_u32(unsigned char* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF;
}

void make_header(unsigned char* h, u32 data_bytes) {
    std::memcpy(h, "RIFF", 4);
    put_u32(h + 4, data_bytes + kHeaderBytes - 8);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_u32(h + 16, 16);  // size of the fmt chunk
    put_u16(h + 20, 1);   // PCM
    put_u16(h + 22, kChannels);
    put_u32(h + 24, kSampleRate);
    put_u32(h + 28, kSampleRate * kChannels * kBitsPerSample / 8);
    put_u16(h + 32, kChannels * kBitsPerSample / 8);
    put_u16(h + 34, kBitsPerSample);
    std::memcpy(h + 36, "data", 4);
    put_u32(h + 40, data_bytes);
}

}  // namespace

WavWriter::~WavWriter() {
    std::string ignored;
    close(ignored);
}

bool WavWriter::open(const std::string& path, std::string& error) {
    path_ = path;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error = "--audio: cannot write '" + script::escaped(path) + "': " + std::strerror(errno);
        return false;
    }
    unsigned char h[kHeaderBytes];
    make_header(h, 0);
    if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) {
        error = "--audio: cannot write '" + script::escaped(path) + "': " + std::strerror(errno);
        return false;
    }
    data_bytes_ = 0;
    header_bytes_ = 0;
    return true;
}

bool WavWriter::write(const s16* frames, int count, std::string& reason) {
    if (!file_) return true;
    // Little-endian samples, whatever the machine.
    unsigned char buf[4 * 1024];
    int done = 0;
    while (done < count) {
        int n = std::min(count - done, static_cast<int>(sizeof buf / 4));
        for (int i = 0; i < n * 2; ++i) put_u16(buf + 2 * i, static_cast<u16>(frames[done * 2 + i]));
        if (std::fwrite(buf, 4, n, file_) != static_cast<size_t>(n)) {
            reason = std::strerror(errno);
            return false;
        }
        done += n;
    }
    data_bytes_ += static_cast<u64>(count) * 4;
    // Keep the header true as the file grows, so that a run killed without
    // a chance to finish still leaves a file that plays up to the last second.
    if (data_bytes_ - header_bytes_ >= kHeaderEvery) return write_sizes(reason);
    return true;
}

bool WavWriter::write_sizes(std::string& reason) {
    // A RIFF file cannot say more than 4 GiB; such a run keeps its samples
    // and a header that says as much as it can.
    const u64 max_data = std::numeric_limits<u32>::max() - kHeaderBytes;
    const u32 data = static_cast<u32>(std::min(data_bytes_, max_data));
    // Both sizes go out in one write of everything between them, so that a
    // run killed at any moment leaves a header whose two sizes agree.
    unsigned char h[kHeaderBytes];
    make_header(h, data);
    const bool ok = std::fseek(file_, kRiffSizeOffset, SEEK_SET) == 0 &&
                    std::fwrite(h + kRiffSizeOffset, 1, kDataSizeOffset + 4 - kRiffSizeOffset,
                                file_) == std::size_t(kDataSizeOffset + 4 - kRiffSizeOffset) &&
                    std::fseek(file_, 0, SEEK_END) == 0 && std::fflush(file_) == 0;
    if (!ok) {
        reason = std::strerror(errno);
        return false;
    }
    header_bytes_ = data_bytes_;
    return true;
}

void WavWriter::abandon() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

bool WavWriter::close(std::string& reason) {
    if (!file_) return true;
    bool ok = write_sizes(reason);
    if (std::fclose(file_) != 0 && ok) {
        reason = std::strerror(errno);
        ok = false;
    }
    file_ = nullptr;
    return ok;
}

}  // namespace console::headless
