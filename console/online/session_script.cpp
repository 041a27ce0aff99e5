/*
 * Turns each connection or button change into at most one line of a text script, after a heading
 * comment. The word last seen for each remote tells a fresh connection from the release of all
 * buttons, since neither has a button bit set.
 */
#include "online/session_script.h"

#include "online/protocol.h"
#include "script/writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace console::online {

bool write_session_script(const std::string& path, const std::vector<Change>& changes, const std::string& heading,
                          std::string& reason) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        reason = std::strerror(errno);
        return false;
    }
    std::fprintf(f, "# %s\n", heading.c_str());
    u16 last[2] = {0, 0};
    using script::ScriptLine;
    for (const Change& c : changes) {
        u16& before = last[c.remote - 1];
        const bool on = c.word & kConnectedBit;
        const u32 buttons = c.word & kButtonBits;
        std::string line;
        if (!on)
            line = script::line_text(c.pass, c.remote, ScriptLine::Disconnect, 0);
        else if (!(before & kConnectedBit) && buttons == 0) {
            // For remote 1 at pass 0 the line stays empty and fputs writes nothing; before is
            // still updated, so a later word without buttons becomes a Buttons line.
            if (!(c.remote == 1 && c.pass == 0)) line = script::line_text(c.pass, c.remote, ScriptLine::Connect, 0);
        } else
            line = script::line_text(c.pass, c.remote, ScriptLine::Buttons, buttons);
        std::fputs(line.c_str(), f);
        before = c.word;
    }
    const bool ok = std::ferror(f) == 0;
    if (std::fclose(f) != 0 || !ok) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace console::online
