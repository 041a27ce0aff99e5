// A console backend for in-process tests: input comes from the test, the
// vertical blank returns at once, and nothing is shown.
#pragma once

#include "core/backend.h"
#include "core/power.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tarv_test {

class FakeBackend : public console::core::Backend {
public:
    std::function<void()> on_poll;  // queues this pass's reports
    int presents = 0;
    int vsyncs = 0;

    void video_init() override {}
    void display_open() override {}
    void display_attach(const u16*) override {}
    void present(const u16*) override { ++presents; }
    void wait_vsync() override { ++vsyncs; }
    void poll_input() override {
        if (on_poll) on_poll();
    }
    void shutdown(int) override {}
};

// Switches the console on afresh with a new FakeBackend and returns it; the
// console owns it.
inline FakeBackend& power_on_fake(int video_hz = 60) {
    auto b = std::make_unique<FakeBackend>();
    FakeBackend& ref = *b;
    std::string error;
    EXPECT_TRUE(console::core::power_on(std::move(b), {video_hz, ""}, error)) << error;
    return ref;
}

}  // namespace tarv_test
