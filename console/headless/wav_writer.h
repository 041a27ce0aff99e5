// A 48 kHz 16-bit stereo WAV file written block by block.
#pragma once

#include "console/types.h"
#include "io/file.h"

#include <string>
#include <vector>

namespace console::headless {

// The file is a WAV file that plays at every moment: it takes its name
// with its header already in it, and takes the sound a second at a time,
// each second followed by a header that counts it. When a write fails
// (a full disk, an input/output error), the header is made to say exactly
// the whole sample frames that the file holds, and the file is cut to them.
// A pipe or a FIFO takes a header that leaves the length open, as streamed
// WAV files have it, and the sound as it comes.
class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();

    // Creates the file with its header. Returns false and sets error on
    // failure (empty when a stop signal ended a wait for a FIFO's reader).
    bool open(const std::string& path, std::string& error);

    // Appends interleaved left, right frames. Returns false and sets reason
    // when the file cannot be written; the file is then finished as it stands
    // and closed.
    bool write(const s16* frames, int count, std::string& reason);

    // Writes what is left and the final sizes, and closes the file.
    bool close(std::string& reason);

    bool is_open() const { return file_.is_open(); }
    // The last failure was a stop signal that ended a wait, not a fault.
    bool stopped() const { return stopped_; }

private:
    bool flush(std::string& reason);
    bool write_sizes(u64 data_bytes);
    bool fail(std::string& reason);

    io::File file_;
    std::vector<unsigned char> pending_;  // sound not yet written, up to a second
    u64 data_written_ = 0;                // data bytes the file holds
    u64 header_says_ = 0;                 // data bytes the header on disk says
    bool stopped_ = false;
};

}  // namespace console::headless
