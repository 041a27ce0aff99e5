// The headless console: no window and no sound device. Its vertical blank is
// a counter, so passes run as fast as the machine allows and a run is the
// same on every machine. What a screen and a speaker would show, it writes to
// files: the pictures of chosen passes, the sound, and the events log.
#include "headless/headless.h"

#include "console/frame.h"
#include "core/display.h"
#include "core/ending.h"
#include "core/exit_status.h"
#include "core/modplay.h"
#include "core/script_feed.h"
#include "core/video.h"
#include "headless/movie.h"
#include "headless/wav_writer.h"
#include "png/png_writer.h"
#include "script/escape.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace console::headless {

namespace {

using namespace core;
using script::escaped;

class HeadlessBackend final : public Backend {
public:
    explicit HeadlessBackend(const Options& opts) : opts_(opts), audio_(2 * audio_frames()) {}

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
        }
        if (!opts_.audio_path.empty() && !wav_.open(opts_.audio_path, error)) return false;
        if (!opts_.movie_path.empty() && !movie_.open(opts_.movie_path, opts_.video_hz, error)) return false;
        return true;
    }

    void video_init() override {}
    void display_open() override {}
    void display_attach(const u16* frame) override { frame_ = frame; }
    void present(const u16*) override {}

    // Only a listed pass's picture and the movie's are looked at.
    Picture picture(s64 pass) override {
        return opts_.wants_frame(pass) || movie_.is_open() ? Picture::OnRequest : Picture::Unseen;
    }

    void poll_input() override {
        const s64 pass = pass_index();
        if (pass == opts_.stop_scan) end_run(kStatusDone);  // where the recording stopped
        script_.feed(pass);
    }

    void wait_vsync() override {
        const s64 pass = pass_index();
        // Only the first wait of a pass closes it; waits before the first
        // scan belong to start-up and carry no picture or sound.
        if (pass < 0 || pass == finished_pass_) return;
        finished_pass_ = pass;

        if (opts_.wants_frame(pass)) write_frame(pass);
        if (wav_.is_open() || movie_.is_open()) audio_mix(audio_.data(), audio_frames());
        if (wav_.is_open()) {
            std::string reason;
            if (!wav_.write(audio_.data(), audio_frames(), reason)) {
                wav_.abandon();
                output_failed(opts_.audio_path, reason);
            }
        }
        if (movie_.is_open()) add_to_movie();
        if (pass + 1 >= opts_.passes) end_run(kStatusDone);
        if (int signal = stop_signal()) end_run(kStatusSignalBase + signal);
    }

    void shutdown(int) override {
        std::string reason;
        if (!wav_.close(reason)) output_failed(opts_.audio_path, reason);
        if (!movie_.close(reason)) output_failed(opts_.movie_path, reason);
    }

private:
    int audio_frames() const { return kAudioRate / opts_.video_hz; }

    void write_frame(s64 pass) {
        static const std::vector<u16> black(kFramePixels, 0);
        paint_frame();
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(pass));
        const std::string path = (std::filesystem::path(opts_.frames_dir) / name).string();
        std::string reason;
        if (!png::write_frame_png(path, frame_ ? frame_ : black.data(), reason)) output_failed(path, reason);
    }

    void add_to_movie() {
        static const std::vector<u16> black(kFramePixels, 0);
        const u64 generation = paint_frame();
        std::string reason;
        if (!movie_.add_pass(frame_ ? frame_ : black.data(), frame_ ? generation : 0, audio_.data(),
                             audio_frames(), reason))
            output_failed(opts_.movie_path, reason);
    }

    Options opts_;
    ScriptFeed script_;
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
        failure.status = core::kStatusCannotRun;
        return nullptr;
    }
    return backend;
}

}  // namespace console::headless
