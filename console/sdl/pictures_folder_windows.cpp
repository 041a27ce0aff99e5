// Windows: the Pictures Known Folder (SHGetKnownFolderPath), made if it is
// missing, in UTF-8 as every name the console handles is.
#include "sdl/screenshot.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace console::sdl {

std::string pictures_folder() {
    PWSTR wide = nullptr;
    std::string out;
    if (SHGetKnownFolderPath(FOLDERID_Pictures, KF_FLAG_CREATE, nullptr, &wide) == S_OK && wide) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
        if (n > 1) {
            out.resize(static_cast<size_t>(n));
            WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
            out.resize(static_cast<size_t>(n - 1));
        }
    }
    CoTaskMemFree(wide);
    return out;
}

const char* pictures_looked_for() { return "no pictures folder (Windows gave none, and it cannot be made)"; }

}  // namespace console::sdl
