// A 48 kHz 16-bit stereo WAV file written block by block.
#pragma once

#include "console/types.h"

#include <cstdio>
#include <string>

namespace console {

class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();

    // Creates the file with its header. Returns false and sets error on failure.
    bool open(const std::string& path, std::string& error);

    // Appends interleaved left, right frames.
    bool write(const s16* frames, int count, std::string& error);

    // Writes the final sizes into the header and closes the file.
    bool close(std::string& error);

    bool is_open() const { return file_ != nullptr; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    u64 data_bytes_ = 0;
};

}  // namespace console
