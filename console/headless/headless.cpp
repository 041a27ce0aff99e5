// The headless console: no window and no sound device. Its vertical blank is
// a counter, so passes run as fast as the machine allows and a run is the
// same on every machine. What a screen and a speaker would show, it writes to
// files: the pictures of chosen passes, the sound, and the events log.
#include "headless/headless.h"

#include "console/frame.h"
#include "core/confirmed.h"
#include "core/display.h"
#include "core/ending.h"
#include "core/exit_status.h"
#include "core/modplay.h"
#include "core/savestate.h"
#include "core/script_feed.h"
#include "core/state.h"
#include "core/sync_test.h"
#include "core/video.h"
#include "headless/movie.h"
#include "headless/wav_writer.h"
#include "io/file.h"
#include "png/png_writer.h"
#include "script/escape.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

namespace console::headless {

namespace {

using namespace core;
using script::escaped;

class HeadlessBackend final : public Backend {
public:
    explicit HeadlessBackend(const Options& opts) : opts_(opts), audio_(2 * audio_frames()) {
        if (opts.sync_test > 0) sync_ = std::make_unique<SyncTest>(opts.sync_test);
    }

    bool open_script(StartFailure& failure) { return script_.open(opts_.input_path, failure); }

    bool open_outputs(std::string& error) {
        if (!opts_.frames.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(opts_.frames_dir, ec);
            if (ec || !std::filesystem::is_directory(opts_.frames_dir)) {
                error = "--frames-dir: cannot create '" + escaped(opts_.frames_dir) + "': " +
                        (ec ? ec.message() : "not a directory");
                return false;
            }
            // A run killed while it wrote a picture left its temporary file;
            // this run may not write that picture again, so it goes now.
            io::File::remove_left_overs_in(opts_.frames_dir, png::kTempTag, is_frame_name);
        }
        if (!opts_.audio_path.empty() && !wav_.open(opts_.audio_path, error)) return false;
        if (!opts_.movie_path.empty() && !movie_.open(opts_.movie_path, opts_.video_hz, error)) return false;
        return true;
    }

    void video_init() override {
        // The sound is mixed here, on the game's thread: a savestate keeps it.
        state().sound.mixer_on_game_thread = true;
        if (sync_) {
            if (!savestates_possible()) {
                std::fputs("tarv: --sync-test: this program cannot save states\n", stderr);
                end_run(kStatusCannotRun);
            }
            set_rewind(sync_.get());
        }
    }
    void display_open() override {}
    void display_attach(const u16* frame) override { frame_ = frame; }
    void present(const u16*) override {}

    // Only a listed pass's picture and the movie's are looked at.
    Picture picture(s64 pass) override {
        return opts_.wants_frame(pass) || movie_.is_open() ? Picture::OnRequest : Picture::Unseen;
    }

    void poll_input() override {
        const s64 pass = pass_index();
        if (pass == opts_.stop_scan && !replaying()) end_run(kStatusDone);  // where the recording stopped
        if (!sync_) {
            script_.feed(pass);
            return;
        }
        sync_->poll(pass, [&] { script_.feed(pass); });
        if (!sync_->failure().empty()) {
            std::fprintf(stderr, "tarv: --sync-test: %s\n", sync_->failure().c_str());
            end_run(kStatusCannotRun);
        }
    }

    void wait_vsync() override {
        const s64 pass = pass_index();
        // Only the first wait of a pass closes it (or of a pass played
        // again); waits before the first scan belong to start-up and carry
        // no picture or sound.
        if (pass < 0 || (pass == finished_pass_ && !replaying())) return;
        finished_pass_ = pass;

        // A pass played again mixes as it did, so that the player moves on
        // the same. What it writes waits while its input is a guess (online
        // play), and is not written twice (the sync test). A picture looked
        // at is brought up to date here, at its own blank, even when its
        // write waits.
        const Writing how = writing();
        const bool frame_wanted = how != Writing::Not && opts_.wants_frame(pass);
        const u64 generation = frame_wanted || (how != Writing::Not && movie_.is_open()) ? paint_frame() : 0;
        if (frame_wanted) {
            if (how == Writing::Now)
                write_frame(pass, frame_);
            else
                write_confirmed([this, pass, picture = copy_of_frame()] {
                    write_frame(pass, picture ? picture->data() : nullptr);
                });
        }
        if (wav_.is_open() || movie_.is_open()) audio_mix(audio_.data(), audio_frames());
        if (how == Writing::Now) {
            write_sound(audio_.data());
            if (movie_.is_open()) add_to_movie(frame_, generation, audio_.data());
        } else if (how == Writing::Held && (wav_.is_open() || movie_.is_open())) {
            auto sound = std::make_shared<std::vector<s16>>(audio_);
            std::shared_ptr<const std::vector<u16>> picture = movie_.is_open() ? copy_of_frame() : nullptr;
            write_confirmed([this, sound, picture] {
                write_sound(sound->data());
                add_to_movie(picture ? picture->data() : nullptr, 0, sound->data());
            });
        }
        if (replaying()) return;
        if (pass + 1 >= opts_.passes) end_run(kStatusDone);
        if (int signal = stop_signal()) end_run(kStatusSignalBase + signal);
    }

    void shutdown(int status) override {
        if (sync_ && sync_->failure().empty())
            std::fprintf(stderr, "tarv: --sync-test: %lld passes played again from %d passes back, each the same\n",
                         static_cast<long long>(sync_->checked()), opts_.sync_test);
        // A run the game ended before a listed pass: only the end shows it.
        if (status == kStatusDone && opts_.last_frame() > finished_pass_) {
            s64 missed = opts_.last_frame();
            for (const PassRange& r : opts_.frames) {
                const s64 first = r.first > finished_pass_ ? r.first : finished_pass_ + 1;
                if (first <= r.last && first < missed) missed = first;
            }
            std::fprintf(stderr, "tarv: --frames: pass %lld never came: %s at pass %lld\n",
                         static_cast<long long>(missed),
                         state().ending.on_console_account ? "the run ended" : "the game exited",
                         static_cast<long long>(pass_index()));
            fail_at_end(kStatusBadInput);
        }
        std::string reason;
        if (!wav_.close(reason)) output_not_written(opts_.audio_path, reason, wav_.stopped());
        if (!movie_.close(reason)) output_not_written(opts_.movie_path, reason, movie_.stopped());
    }

private:
    int audio_frames() const { return kAudioRate / opts_.video_hz; }

    // The names write_frame gives: "frame-", the pass in six digits or more, ".png".
    static bool is_frame_name(std::string_view name) {
        constexpr std::string_view head = "frame-", tail = ".png";
        if (name.size() < head.size() + 6 + tail.size() || !name.starts_with(head) || !name.ends_with(tail))
            return false;
        const std::string_view pass = name.substr(head.size(), name.size() - head.size() - tail.size());
        return std::all_of(pass.begin(), pass.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    void write_frame(s64 pass, const u16* picture) {
        static const std::vector<u16> black(kFramePixels, 0);
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(pass));
        const std::string path = (std::filesystem::path(opts_.frames_dir) / name).string();
        std::string reason;
        bool stopped = false;
        if (!png::write_frame_png(path, picture ? picture : black.data(), reason, &stopped))
            output_not_written(path, reason, stopped);
    }

    void write_sound(const s16* samples) {
        if (!wav_.is_open()) return;
        std::string reason;
        if (!wav_.write(samples, audio_frames(), reason)) output_not_written(opts_.audio_path, reason, wav_.stopped());
    }

    // generation: the kit's for the attached frame, 0 for a copy (always
    // converted).
    void add_to_movie(const u16* picture, u64 generation, const s16* samples) {
        static const std::vector<u16> black(kFramePixels, 0);
        std::string reason;
        if (!movie_.is_open()) return;
        if (!movie_.add_pass(picture ? picture : black.data(), picture ? generation : 0, samples, audio_frames(),
                             reason))
            output_not_written(opts_.movie_path, reason, movie_.stopped());
    }

    // The picture as it stands, for a write that waits.
    std::shared_ptr<const std::vector<u16>> copy_of_frame() const {
        if (!frame_) return nullptr;
        return std::make_shared<const std::vector<u16>>(frame_, frame_ + kFramePixels);
    }

    Options opts_;
    ScriptFeed script_;
    std::unique_ptr<SyncTest> sync_;
    const u16* frame_ = nullptr;
    s64 finished_pass_ = -1;
    WavWriter wav_;
    MovieWriter movie_;
    std::vector<s16> audio_;
};

}  // namespace

std::unique_ptr<core::Backend> make_headless_backend(const core::Options& opts, core::StartFailure& failure) {
    auto backend = std::make_unique<HeadlessBackend>(opts);
    if (!opts.input_path.empty() && !backend->open_script(failure)) return nullptr;
    if (!backend->open_outputs(failure.message)) {
        // A stop signal while an output waited for its reader: no message.
        const int signal = core::stop_signal();
        failure.status = signal && failure.message.empty() ? core::kStatusSignalBase + signal : core::kStatusCannotRun;
        return nullptr;
    }
    return backend;
}

}  // namespace console::headless
