// Writes a 640 x 480 RGB565 frame as an 8-bit RGB PNG file.
#pragma once

#include "console/types.h"

#include <string>

namespace console::png {

// The picture is written under PATH.tarv-part and renamed to PATH when it is
// whole; a later picture of the same name takes over what a killed run left.
inline constexpr const char* kTempTag = "tarv-part";

// Each word is widened by bit replication (console/frame.h). Returns false
// and sets reason when the file cannot be written; no part of it is left.
// *stopped, when given, says whether a stop signal ended a wait for the disk.
bool write_frame_png(const std::string& path, const u16* frame, std::string& reason, bool* stopped = nullptr);

}  // namespace console::png
