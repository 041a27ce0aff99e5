/*
 * Loads a shared module from one of two places worked out from the running executable's path.
 * open_module asks program_folder for the base, takes the first candidate that exists, binds it
 * and compares its version string before handing out the handle. A failure at any of these steps
 * fills error and returns null.
 */
#include "io/module.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

namespace console::io {

std::string program_folder() {
    std::array<char, 4096> path{};
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return ".";
    // readlink writes no terminator, so n gives the length.
    std::string folder(path.data(), static_cast<size_t>(n));
    const size_t slash = folder.rfind('/');
    // /opt/a/prog gives /opt/a; /prog gives /, since a slash at index 0 still keeps one character.
    return slash == std::string::npos ? "." : folder.substr(0, slash ? slash : 1);
}

void* open_module(const std::string& what, const std::string& file, const std::string& private_dir,
                  const char* version_entry, const char* version, std::string& found, std::string& error) {
    const std::string folder = program_folder();
    const std::vector<std::string> places = {folder + "/" + file, folder + "/" + private_dir + "/" + file};
    found.clear();
    for (const std::string& place : places) {
        struct stat st {};
        if (stat(place.c_str(), &st) == 0) {
            // The first match is final: if it fails to load or has another version, the second
            // place is not tried.
            found = place;
            break;
        }
    }
    if (found.empty()) {
        error = what + " " + file + " is in neither " + places[0].substr(0, places[0].rfind('/')) + " nor " +
                places[1].substr(0, places[1].rfind('/'));
        return nullptr;
    }
    void* handle = dlopen(found.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Reading dlerror clears it, so the one result is kept.
        const char* why = dlerror();
        // dlerror names the file.
        error = "cannot load " + what + ": " + (why ? why : found + ": unknown error");
        return nullptr;
    }
    using Version = const char* (*)();
    auto named = reinterpret_cast<Version>(dlsym(handle, version_entry));
    if (!named) {
        error = what + " " + found + " is not tarv's: it lacks its entries";
        return nullptr;
    }
    if (std::strcmp(named(), version) != 0) {
        error = what + " " + found + " is of tarv " + named() + ", not of this tarv " + version;
        return nullptr;
    }
    return handle;
}

}  // namespace console::io
