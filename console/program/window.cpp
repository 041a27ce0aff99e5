// The window module's loader (program/window.h).
#include "program/window.h"

#include "core/exit_status.h"

#ifdef TARV_WINDOW_MODULE
#include "sdl/module.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>
#endif

namespace console::program {

#ifdef TARV_WINDOW_MODULE
namespace {

struct Module {
    TarvWindowBackend backend = nullptr;
    TarvWindowControls controls = nullptr;
};

// The folder of the running program, from the kernel rather than argv[0],
// which may be a bare name found on PATH or a link.
std::string program_folder() {
    std::array<char, 4096> path{};
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return ".";
    std::string folder(path.data(), static_cast<size_t>(n));
    const size_t slash = folder.rfind('/');
    return slash == std::string::npos ? "." : folder.substr(0, slash ? slash : 1);
}

// Beside the program in a build folder; in the install's private library
// folder (TARV_WINDOW_MODULE_DIR, relative to the program's folder) when
// installed or packaged.
std::vector<std::string> module_places() {
    const std::string folder = program_folder();
    return {folder + "/" TARV_WINDOW_MODULE, folder + "/" TARV_WINDOW_MODULE_DIR "/" TARV_WINDOW_MODULE};
}

// Loads the module once; later calls give the same answer. The module is
// never unloaded: the backend it makes runs its code until the process ends.
const Module* load(std::string& error) {
    static Module module;
    static std::string failed;
    static bool tried = false;
    if (tried) {
        error = failed;
        return failed.empty() ? &module : nullptr;
    }
    tried = true;
    const std::vector<std::string> places = module_places();
    const std::string* found = nullptr;
    for (const std::string& place : places) {
        struct stat st {};
        if (stat(place.c_str(), &st) == 0) {
            found = &place;
            break;
        }
    }
    if (!found) {
        failed = "the window module " TARV_WINDOW_MODULE " is in neither " + places[0].substr(0, places[0].rfind('/')) +
                 " nor " + places[1].substr(0, places[1].rfind('/'));
        error = failed;
        return nullptr;
    }
    // Every symbol now, so that a module that does not fit this program is
    // refused here rather than in the middle of a game.
    void* handle = dlopen(found->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        // dlerror names the file.
        failed = std::string("cannot load the window module: ") + (why ? why : *found + ": unknown error");
        error = failed;
        return nullptr;
    }
    auto version = reinterpret_cast<TarvWindowVersion>(dlsym(handle, "tarv_window_version"));
    module.backend = reinterpret_cast<TarvWindowBackend>(dlsym(handle, "tarv_window_backend"));
    module.controls = reinterpret_cast<TarvWindowControls>(dlsym(handle, "tarv_window_controls"));
    if (!version || !module.backend || !module.controls) {
        failed = "the window module " + *found + " is not tarv's: it lacks its entries";
    } else if (std::strcmp(version(), TARV_VERSION) != 0) {
        failed = "the window module " + *found + " is of tarv " + version() + ", not of this tarv " TARV_VERSION;
    }
    error = failed;
    return failed.empty() ? &module : nullptr;
}

}  // namespace

std::unique_ptr<core::Backend> make_window_backend(const core::Options& opts, core::StartFailure& failure) {
    std::string error;
    const Module* module = load(error);
    if (!module) {
        failure = {core::kStatusCannotRun, "cannot open a window: " + error + "; run tarv --headless"};
        return nullptr;
    }
    return std::unique_ptr<core::Backend>(module->backend(&opts, &failure));
}

std::string window_controls_text(std::string& error) {
    const Module* module = load(error);
    return module ? module->controls() : "";
}

#else

std::unique_ptr<core::Backend> make_window_backend(const core::Options&, core::StartFailure& failure) {
    failure = {core::kStatusCannotRun, "cannot open a window: this tarv was built without one; run tarv --headless"};
    return nullptr;
}

std::string window_controls_text(std::string& error) {
    error.clear();
    return "";
}

#endif

}  // namespace console::program
