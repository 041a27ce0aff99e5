// Runs a module through the engine one tick at a time and keeps what the
// sequencer wrote to the voice registers at the start of each tick.
#pragma once

#include "modplayer/player.h"
#include "module_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace modtest {

struct TickRegisters {
    std::uint16_t period[4];
    std::uint8_t volume[4];
    bool struck[4];         // a block started from its first point on this tick
    bool sounding[4];
    const std::int8_t* block[4];
    std::uint32_t block_length[4];
    std::uint64_t frame;    // output frame where the tick begins
};

class Song {
public:
    explicit Song(const ModuleBuilder& builder, modplayer::Clock clock = modplayer::Clock::pal)
        : bytes_(builder.build()) {
        const char* why = modplayer::load_checked(module_, bytes_.data(), static_cast<std::uint32_t>(bytes_.size()));
        EXPECT_EQ(why, nullptr) << why;
        modplayer::start(player_, module_, clock);
    }

    TickRegisters tick() {
        TickRegisters r{};
        r.frame = frame_;
        std::uint32_t frames = modplayer::step_tick(player_);
        for (int ch = 0; ch < 4; ++ch) {
            const modplayer::Voice& v = player_.voices[ch];
            r.period[ch] = v.period;
            r.volume[ch] = v.volume;
            r.sounding[ch] = v.sounding;
            r.struck[ch] = v.sounding && v.position == 0;
            r.block[ch] = v.block;
            r.block_length[ch] = v.block_length;
        }
        buffer_.resize(2 * static_cast<std::size_t>(frames));
        modplayer::mix(player_.voices, player_.clock, buffer_.data(), frames);
        frame_ += frames;
        return r;
    }

    std::vector<TickRegisters> ticks(int n) {
        std::vector<TickRegisters> out;
        for (int i = 0; i < n; ++i) out.push_back(tick());
        return out;
    }

    const std::int8_t* sample_data(int number) const { return module_.samples[number - 1].data; }
    modplayer::Player& player() { return player_; }

private:
    std::vector<std::uint8_t> bytes_;
    modplayer::Module module_;
    modplayer::Player player_;
    std::vector<std::int16_t> buffer_;
    std::uint64_t frame_ = 0;
};

// Renders `frames` stereo frames of a module from its start.
inline std::vector<std::int16_t> render_module(const std::vector<std::uint8_t>& bytes, std::size_t frames,
                                               modplayer::Clock clock = modplayer::Clock::pal) {
    modplayer::Module m;
    const char* why = modplayer::load_checked(m, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_EQ(why, nullptr) << why;
    modplayer::Player p;
    modplayer::start(p, m, clock);
    std::vector<std::int16_t> out(2 * frames);
    modplayer::render(p, out.data(), static_cast<std::uint32_t>(frames));
    return out;
}

}  // namespace modtest
