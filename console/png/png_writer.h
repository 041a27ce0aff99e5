// Writes a 640 x 480 RGB565 frame as an 8-bit RGB PNG file.
#pragma once

#include "console/types.h"

#include <string>

namespace console::png {

// Each word is widened by bit replication (console/frame.h). Returns false
// and sets reason when the file cannot be written; no part of it is left.
bool write_frame_png(const std::string& path, const u16* frame, std::string& reason);

}  // namespace console::png
