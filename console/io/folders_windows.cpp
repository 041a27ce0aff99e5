// Windows: the Known Folders, as Windows gives them (SHGetKnownFolderPath),
// in UTF-8 as every name the console handles is.
#include "io/folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace console::io {

namespace {

std::string known_folder(REFKNOWNFOLDERID id) {
    PWSTR wide = nullptr;
    std::string out;
    if (SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &wide) == S_OK && wide) {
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

}  // namespace

std::string config_home() { return known_folder(FOLDERID_RoamingAppData); }
std::string state_home() { return known_folder(FOLDERID_LocalAppData); }
const char* config_looked_for() { return "Windows gave no roaming application data folder"; }

}  // namespace console::io
