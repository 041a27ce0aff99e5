// The command line parsed in-process, as tarv's main parses argv.
#pragma once

#include "program/command_line.h"

#include <string>
#include <vector>

namespace tarv_test {

struct Parsed {
    bool ok;
    console::core::Options opts;
    std::string error;
};

// Parses args as the words after the program's name.
inline Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "tarv");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    Parsed p;
    p.ok = console::program::parse_options(static_cast<int>(argv.size()), argv.data(), p.opts, p.error);
    return p;
}

}  // namespace tarv_test
