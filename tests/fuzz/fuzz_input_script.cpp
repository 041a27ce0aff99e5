// The button script parser on any bytes: it accepts a script or names the
// line that is wrong in one line; it never crashes, and what it accepts keeps
// the rules every reader of the script relies on.
#include "script/reader.h"
#include "console/wpad.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "input script parser: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<console::script::ScriptLine> lines;
    std::string error;
    if (!console::script::parse_input_script(in, "fuzz.txt", lines, error)) {
        if (error.rfind("fuzz.txt:", 0) != 0) broken("the message does not start with the file name");
        if (error.find('\n') != std::string::npos) broken("the message is more than one line");
        return 0;
    }
    if (!error.empty()) broken("an accepted script came with a message");
    s64 previous = 0;
    for (const console::script::ScriptLine& line : lines) {
        if (line.pass < previous) broken("accepted passes out of order");
        if (line.remote != 1 && line.remote != 2) broken("accepted a remote other than 1 or 2");
        if ((line.buttons & ~static_cast<u32>(WPAD_BUTTON_ALL)) != 0) broken("accepted a bit that is no button");
        if (line.kind != console::script::ScriptLine::Buttons && line.buttons != 0)
            broken("a connect or disconnect line carries buttons");
        previous = line.pass;
    }
    return 0;
}
