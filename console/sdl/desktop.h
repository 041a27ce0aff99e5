// The desktop backend: a real window, the sound device, keyboards and controllers.
#pragma once

#include "console/backend.h"
#include "console/options.h"

#include <memory>
#include <string>

namespace console {

// Opens nothing yet; returns null and sets error when the desktop cannot be used.
std::unique_ptr<Backend> make_desktop_backend(const Options& opts, std::string& error);

}  // namespace console
