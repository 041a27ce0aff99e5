// A report sink for tests: what reached it, one line per report, in order.
#pragma once

#include "front/keypad.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tarv_test {

using Log = std::vector<std::string>;

struct ReportLog final : console::front::ReportSink {
    Log log;
    void report(int chan, u32 buttons) override {
        char line[32];
        std::snprintf(line, sizeof line, "report %d %04X", chan, buttons);
        log.emplace_back(line);
    }
    void connect(int chan) override { log.push_back("connect " + std::to_string(chan)); }
    void disconnect(int chan) override { log.push_back("disconnect " + std::to_string(chan)); }
    // What came since the last take.
    Log take() { return std::exchange(log, {}); }
};

}  // namespace tarv_test
