// The mixer: plays the voice registers the way the sound chip would, with
// linear interpolation between sample points, and sums them to stereo.
#include "modplayer/player.h"

#include <algorithm>

namespace modplayer {

namespace {

// Frames mixed at a time into the sum buffer on the stack.
constexpr std::uint32_t kChunkFrames = 1024;
// Channels 1 and 4 sound on the left (0), 2 and 3 on the right (1).
constexpr int kSide[kChannelCount] = {0, 1, 1, 0};
// Interpolation weight: bits of the point fraction that are used.
constexpr int kFractionBits = 15;

// Points per output frame, 32.32 fixed point. The clock is in quarter hertz.
std::uint64_t step_for(std::uint32_t clock, std::uint16_t period) {
    if (period == 0) return 0;
    return (std::uint64_t{clock} << 32) / (std::uint64_t{period} * kOutputRate * 4);
}

// One output value of a point pair: a sample value of 8 bits at full volume
// becomes (value * volume * 2), so two voices on a side fill 16 bits exactly.
inline std::int32_t blend(int a, int b, std::uint64_t position, int volume) {
    int fraction = static_cast<int>(position >> (32 - kFractionBits)) & ((1 << kFractionBits) - 1);
    std::int32_t value = (a << kFractionBits) + (b - a) * fraction;
    return (value * volume) >> (kFractionBits - 1);
}

void mix_voice(Voice& v, std::int32_t* sum, std::uint32_t frames, std::uint64_t step) {
    const int volume = v.volume;
    std::uint32_t i = 0;
    while (i < frames && v.sounding) {
        const std::uint64_t end = std::uint64_t{v.block_length} << 32;
        const std::uint64_t last = end - (std::uint64_t{1} << 32);
        if (v.position < last) {
            // Both points of every pair lie inside the block.
            std::uint64_t reach = (last - v.position + step - 1) / step;
            auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(reach, frames - i));
            std::uint64_t position = v.position;
            if (volume != 0) {
                const std::int8_t* points = v.block;
                std::int32_t* to = sum + 2 * i;
                for (std::uint32_t k = 0; k < n; ++k) {
                    auto index = static_cast<std::uint32_t>(position >> 32);
                    to[2 * k] += blend(points[index], points[index + 1], position, volume);
                    position += step;
                }
            } else {
                position += step * n;
            }
            v.position = position;
            i += n;
        } else if (v.position < end) {
            // The block's last point leads to the loop's first, or to silence.
            int next = v.loop_length != 0 ? v.loop[0] : 0;
            sum[2 * i] += blend(v.block[v.block_length - 1], next, v.position, volume);
            v.position += step;
            ++i;
        } else {
            v.position -= end;
            if (v.loop_length == 0) {
                v.sounding = false;
                break;
            }
            v.block = v.loop;
            v.block_length = v.loop_length;
            std::uint64_t loop_end = std::uint64_t{v.block_length} << 32;
            if (v.position >= loop_end) v.position %= loop_end;
        }
    }
}

}  // namespace

void mix(Voice (&voices)[kChannelCount], std::uint32_t clock, std::int16_t* out, std::uint32_t frames) {
    bool any = false;
    for (const Voice& v : voices) any = any || (v.sounding && v.period != 0);
    if (!any) {
        // Silence costs nothing to mix.
        std::fill_n(out, 2 * std::size_t{frames}, std::int16_t{0});
        return;
    }
    std::int32_t sum[2 * kChunkFrames];
    while (frames != 0) {
        std::uint32_t n = std::min(frames, kChunkFrames);
        std::fill_n(sum, 2 * n, 0);
        for (int ch = 0; ch < kChannelCount; ++ch) {
            Voice& v = voices[ch];
            std::uint64_t step = step_for(clock, v.period);
            if (v.sounding && step != 0) mix_voice(v, sum + kSide[ch], n, step);
        }
        for (std::uint32_t k = 0; k < 2 * n; ++k)
            out[k] = static_cast<std::int16_t>(std::clamp(sum[k], -32768, 32767));
        out += 2 * n;
        frames -= n;
    }
}

void render(Player& p, std::int16_t* out, std::uint32_t frames) {
    while (frames != 0) {
        if (p.tick_frames_left == 0) p.tick_frames_left = step_tick(p);
        std::uint32_t n = std::min(frames, p.tick_frames_left);
        mix(p.voices, p.clock, out, n);
        p.tick_frames_left -= n;
        p.frames_played += n;
        out += 2 * n;
        frames -= n;
    }
}

}  // namespace modplayer
