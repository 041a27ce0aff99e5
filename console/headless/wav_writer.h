// A 48 kHz 16-bit stereo WAV file written block by block.
#pragma once

#include "console/types.h"

#include <cstdio>
#include <string>

namespace console::headless {

class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();

    // Creates the file with its header. Returns false and sets error on failure.
    bool open(const std::string& path, std::string& error);

    // Appends interleaved left, right frames. Returns false and sets reason
    // when the file cannot be written.
    bool write(const s16* frames, int count, std::string& reason);

    // Writes the final sizes into the header and closes the file.
    bool close(std::string& reason);

    // Closes the file as it stands, after a write failed.
    void abandon();

    bool is_open() const { return file_ != nullptr; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    bool write_sizes(std::string& reason);

    u64 data_bytes_ = 0;
    u64 header_bytes_ = 0;  // data bytes the header last said
};

}  // namespace console::headless
