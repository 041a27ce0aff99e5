// The headless console: no window and no sound device; a virtual clock.
#pragma once

#include "core/backend.h"
#include "core/options.h"

#include <memory>

namespace console::headless {

// Reads the input script (a bad one: status 2) and opens the outputs that
// opts names (one that cannot be written: status 1).
std::unique_ptr<core::Backend> make_headless_backend(const core::Options& opts, core::StartFailure& failure);

}  // namespace console::headless
