// The headless backend: no window and no sound device; a virtual clock.
#pragma once

#include "console/backend.h"
#include "console/options.h"

#include <memory>
#include <string>

namespace console {

// Reads the input script and prepares the outputs that opts names. Returns
// null and sets error (naming the file and line) when that fails.
std::unique_ptr<Backend> make_headless_backend(const Options& opts, std::string& error);

}  // namespace console
