// The window module's loader (program/window.h).
#include "program/window.h"

#include "core/exit_status.h"

#ifdef TARV_WINDOW_MODULE
#include "io/module.h"
#include "sdl/module.h"

#include <dlfcn.h>
#endif

namespace console::program {

#ifdef TARV_WINDOW_MODULE
namespace {

// Both pointers stay null until a load succeeds; load() hands the struct out only when both are
// set.
struct Module {
    TarvWindowBackend backend = nullptr;
    TarvWindowControls controls = nullptr;
};

// Loads the module once; later calls give the same answer.
const Module* load(std::string& error) {
    static Module module;
    // Empty means success, so this one string decides the answer of the first call and of each
    // later one; a failed load is not tried again.
    static std::string failed;
    static bool tried = false;
    if (tried) {
        error = failed;
        return failed.empty() ? &module : nullptr;
    }
    tried = true;
    std::string found;
    // The handle is never closed: the two entries, and the backend made through them, run code
    // that lives in the module.
    void* handle = io::open_module("the window module", TARV_WINDOW_MODULE, TARV_WINDOW_MODULE_DIR,
                                   "tarv_window_version", TARV_VERSION, found, failed);
    if (handle) {
        module.backend = reinterpret_cast<TarvWindowBackend>(dlsym(handle, "tarv_window_backend"));
        module.controls = reinterpret_cast<TarvWindowControls>(dlsym(handle, "tarv_window_controls"));
        // One missing entry refuses the whole module: with the backend found but no controls, even
        // a window is refused.
        if (!module.backend || !module.controls)
            failed = "the window module " + found + " is not tarv's: it lacks its entries";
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
    // The entry returns a raw pointer, owned from here on; a null one gives an empty result, which
    // main takes as a failed start.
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
    // An old message left here would make main complain that the controls are not listed.
    error.clear();
    return "";
}

#endif

}  // namespace console::program
