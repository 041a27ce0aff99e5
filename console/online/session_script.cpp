#include "session_script.h"

#include "console/wpad.h"
#include "online/protocol.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace online {

std::string button_names(u32 buttons) {
    static constexpr struct {
        const char* name;
        u32 mask;
    } kNames[] = {
        {"A", WPAD_BUTTON_A},       {"B", WPAD_BUTTON_B},         {"ONE", WPAD_BUTTON_1},
        {"TWO", WPAD_BUTTON_2},     {"MINUS", WPAD_BUTTON_MINUS}, {"PLUS", WPAD_BUTTON_PLUS},
        {"HOME", WPAD_BUTTON_HOME}, {"UP", WPAD_BUTTON_UP},       {"DOWN", WPAD_BUTTON_DOWN},
        {"LEFT", WPAD_BUTTON_LEFT}, {"RIGHT", WPAD_BUTTON_RIGHT},
    };
    std::string out;
    for (const auto& b : kNames) {
        if (!(buttons & b.mask)) continue;
        if (!out.empty()) out += '+';
        out += b.name;
    }
    return out.empty() ? "-" : out;
}

bool write_session_script(const std::string& path, const std::vector<Change>& changes, const std::string& heading,
                          std::string& reason) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        reason = std::strerror(errno);
        return false;
    }
    std::fprintf(f, "# %s\n", heading.c_str());
    u16 last[2] = {0, 0};
    for (const Change& c : changes) {
        u16& before = last[c.remote - 1];
        const bool on = c.word & kConnectedBit;
        const u32 buttons = c.word & kButtonBits;
        const long long pass = static_cast<long long>(c.pass);
        if (!on) {
            std::fprintf(f, "%lld %d disconnect\n", pass, c.remote);
        } else if (!(before & kConnectedBit) && buttons == 0) {
            if (!(c.remote == 1 && c.pass == 0)) std::fprintf(f, "%lld %d connect\n", pass, c.remote);
        } else {
            std::fprintf(f, "%lld %d %s\n", pass, c.remote, button_names(buttons).c_str());
        }
        before = c.word;
    }
    const bool ok = std::ferror(f) == 0;
    if (std::fclose(f) != 0 || !ok) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace online
