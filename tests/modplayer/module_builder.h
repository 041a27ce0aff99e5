// Builds small "M.K." modules in memory for the tests, field by field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modtest {

struct SampleSpec {
    std::string name;
    std::vector<std::int8_t> data;  // even length
    std::uint8_t finetune = 0;
    std::uint8_t volume = 64;
    std::uint16_t loop_start = 0;   // words
    std::uint16_t loop_length = 0;  // words
};

struct Cell {
    int sample = 0;
    int period = 0;
    int effect = 0;
    int param = 0;
};

class ModuleBuilder {
public:
    explicit ModuleBuilder(int patterns = 1) : patterns_(static_cast<std::size_t>(patterns) * 1024, 0) {
        orders_.assign(128, 0);
    }

    // Samples are numbered from 1 in the order they are added.
    int add_sample(SampleSpec s) {
        samples_.push_back(std::move(s));
        return static_cast<int>(samples_.size());
    }

    void set(int pattern, int row, int channel, Cell c) {
        std::size_t o = static_cast<std::size_t>(pattern) * 1024 + row * 16 + channel * 4;
        patterns_[o] = static_cast<std::uint8_t>((c.sample & 0xF0) | ((c.period >> 8) & 0x0F));
        patterns_[o + 1] = static_cast<std::uint8_t>(c.period & 0xFF);
        patterns_[o + 2] = static_cast<std::uint8_t>(((c.sample & 0x0F) << 4) | (c.effect & 0x0F));
        patterns_[o + 3] = static_cast<std::uint8_t>(c.param);
    }

    // The song: the first entries of the order table; the rest stay 0.
    void song(std::vector<int> orders) {
        song_length_ = static_cast<int>(orders.size());
        for (std::size_t i = 0; i < orders.size(); ++i) orders_[i] = static_cast<std::uint8_t>(orders[i]);
    }

    std::vector<std::uint8_t> build() const {
        std::vector<std::uint8_t> b(1084, 0);
        const char title[] = "TEST";
        for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(title[i]);
        for (std::size_t i = 0; i < samples_.size(); ++i) {
            const SampleSpec& s = samples_[i];
            std::uint8_t* r = &b[20 + 30 * i];
            for (std::size_t k = 0; k < s.name.size() && k < 22; ++k) r[k] = static_cast<std::uint8_t>(s.name[k]);
            std::size_t words = s.data.size() / 2;
            r[22] = static_cast<std::uint8_t>(words >> 8);
            r[23] = static_cast<std::uint8_t>(words);
            r[24] = s.finetune;
            r[25] = s.volume;
            r[26] = static_cast<std::uint8_t>(s.loop_start >> 8);
            r[27] = static_cast<std::uint8_t>(s.loop_start);
            r[28] = static_cast<std::uint8_t>(s.loop_length >> 8);
            r[29] = static_cast<std::uint8_t>(s.loop_length);
        }
        b[950] = static_cast<std::uint8_t>(song_length_);
        b[951] = 127;
        for (int i = 0; i < 128; ++i) b[952 + i] = orders_[i];
        b[1080] = 'M';
        b[1081] = '.';
        b[1082] = 'K';
        b[1083] = '.';
        b.insert(b.end(), patterns_.begin(), patterns_.end());
        for (const SampleSpec& s : samples_)
            for (std::int8_t v : s.data) b.push_back(static_cast<std::uint8_t>(v));
        return b;
    }

private:
    std::vector<std::uint8_t> patterns_;
    std::vector<std::uint8_t> orders_;
    std::vector<SampleSpec> samples_;
    int song_length_ = 1;
};

// A sample of `length` points all at `value`: it sounds from the very frame
// it is struck, which makes row starts easy to find in the output.
inline SampleSpec flat_sample(std::size_t length, std::int8_t value = 64) {
    SampleSpec s;
    s.name = "flat";
    s.data.assign(length, value);
    return s;
}

}  // namespace modtest
