// The output files' own promises, in this process: a line file never keeps
// half a line, a WAV file that cannot grow says exactly what it holds, a
// temporary file beside its output takes over what a dead run left and
// never what a live one writes, and a file knows when its name was taken
// away. A write that fails half-way is made by a file size limit
// (RLIMIT_FSIZE), which cuts a write at the limit as a full disk does.
#include "headless/wav_writer.h"
#include "io/file.h"
#include "tarv_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using console::io::File;
using console::io::LineFile;
using tarv_test::read_text;
using tarv_test::TempDir;
using tarv_test::write_text;
namespace fs = std::filesystem;

// Files this process writes may not grow past `bytes` while it lives.
class SizeLimit {
public:
    explicit SizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~SizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

private:
    rlimit old_{};
};

TEST(OutputFiles, ALineThatCannotBeWrittenWholeIsCutAway) {
    struct Case {
        rlim_t limit;
        std::vector<std::string> puts;
        size_t taken;  // puts that succeed
    };
    // Each put is whole lines; the limit falls inside a line, at a line's
    // end, and inside the second line of a put of two.
    const Case cases[] = {
        {12, {"1 mod-set x\n", "2 mod-start 0\n"}, 1},
        {11, {"1 mod-set x\n"}, 0},
        {26, {"1 mod-set x\n", "2 mod-start 0\n", "3 mod-stop 0\n"}, 2},
        {30, {"1 mod-set x\n", "2 mod-start 0\n3 mod-stop 0\n"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        TempDir dir;
        LineFile log;
        ASSERT_TRUE(log.create(dir.file("e.log")));
        std::string kept;
        size_t taken = 0;
        {
            SizeLimit limit(c.limit);
            for (const std::string& text : c.puts) {
                if (!log.put(text)) break;
                kept += text;
                ++taken;
            }
        }
        EXPECT_EQ(taken, c.taken);
        if (taken < c.puts.size()) {
            EXPECT_EQ(log.reason(), std::strerror(EFBIG));
            EXPECT_FALSE(log.stopped());
        }
        log.abandon();
        EXPECT_EQ(read_text(dir.file("e.log")), kept);
    }
}

TEST(OutputFiles, AWavFileThatCannotGrowSaysWhatItHolds) {
    // One second of sound is 192,000 bytes after the 44 of the header; the
    // limits fall in the header, in the first second and in the second.
    struct Case {
        rlim_t limit;
        bool opens;
        size_t frames;  // sample frames the file says and holds at the end
    };
    const Case cases[] = {{30, false, 0}, {44 + 1000, true, 250}, {44 + 192000 + 4002, true, 48000 + 1000}};
    std::vector<s16> pass(2 * 800);
    for (size_t i = 0; i < pass.size(); ++i) pass[i] = static_cast<s16>(i * 37);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        TempDir dir;
        const std::string path = dir.file("a.wav");
        console::headless::WavWriter wav;
        std::string error, reason;
        bool failed = false;
        {
            SizeLimit limit(c.limit);
            ASSERT_EQ(wav.open(path, error), c.opens) << error;
            for (int p = 0; c.opens && p < 180 && !failed; ++p) failed = !wav.write(pass.data(), 800, reason);
            if (c.opens && !failed) failed = !wav.close(reason);
        }
        if (!c.opens) {
            EXPECT_EQ(error, "--audio: cannot write '" + path + "': " + std::strerror(EFBIG));
            EXPECT_TRUE(fs::is_empty(dir.path())) << "no WAV file, and no part of one";
            continue;
        }
        EXPECT_TRUE(failed);
        EXPECT_EQ(reason, std::strerror(EFBIG));
        const tarv_test::Wav got = tarv_test::read_wav(path);
        EXPECT_EQ(got.samples.size(), c.frames * 2);
        EXPECT_EQ(fs::file_size(path), 44 + c.frames * 4);
        for (size_t i = 0; i < got.samples.size(); ++i) ASSERT_EQ(got.samples[i], pass[i % pass.size()]) << i;
    }
}

// Holds a file's lock as a live run holds its temporary file's.
class LiveWriter {
public:
    explicit LiveWriter(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT, 0644)) {
        flock(fd_, LOCK_EX);
    }
    ~LiveWriter() { ::close(fd_); }

private:
    int fd_;
};

TEST(OutputFiles, ATemporaryFileTakesOverADeadRunsAndLeavesALiveOnesAlone) {
    TempDir dir;
    const std::string out = dir.file("m.png"), temp = out + ".tarv-part";

    // A dead run's: its name is taken over, and the output is whole only
    // once committed.
    write_text(temp, "half a picture of a killed run");
    File file;
    ASSERT_TRUE(file.create_beside(out, "tarv-part")) << file.reason();
    EXPECT_EQ(file.temp_path(), temp);
    ASSERT_TRUE(file.write("new", 3));
    EXPECT_FALSE(fs::exists(out));
    ASSERT_TRUE(file.commit()) << file.reason();
    EXPECT_EQ(read_text(out), "new");
    EXPECT_FALSE(fs::exists(temp));

    // A live run's: this run takes a name of its own.
    {
        write_text(temp, "a live run's");
        LiveWriter live(temp);
        ASSERT_TRUE(file.create_beside(out, "tarv-part"));
        EXPECT_NE(file.temp_path(), temp);
        ASSERT_TRUE(file.write("mine", 4));
        ASSERT_TRUE(file.commit());
        EXPECT_EQ(read_text(out), "mine");
        EXPECT_EQ(read_text(temp), "a live run's");
        File::remove_left_over(out, "tarv-part");
        EXPECT_TRUE(fs::exists(temp)) << "removed while a live run writes it";
    }
    File::remove_left_over(out, "tarv-part");
    EXPECT_FALSE(fs::exists(temp)) << "left when its writer is gone";

    // A link at the temporary name is never followed.
    write_text(dir.file("elsewhere"), "untouched");
    fs::create_symlink(dir.file("elsewhere"), temp);
    ASSERT_TRUE(file.create_beside(out, "tarv-part"));
    EXPECT_NE(file.temp_path(), temp);
    file.discard();
    EXPECT_EQ(read_text(dir.file("elsewhere")), "untouched");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"elsewhere", "m.png", "m.png.tarv-part"})) << "a discarded file stays";
}

// A folder's left-overs: every temporary file of one of our names, under
// either name a run gives it, whose writer is gone; nothing else.
TEST(OutputFiles, AFolderLosesTheTemporaryFilesOfDeadRunsOnly) {
    TempDir dir;
    const fs::path folder = dir.path();
    struct Case {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {"a.png.tarv-part", true},
        {"a.png.tarv-part-4242-0", true},       // a run's own name, when another held the first
        {"b.png.tarv-part-1-17", true},
        {"a.png", false},                         // the outputs themselves
        {"x.txt.tarv-part", false},               // not a name of ours
        {"a.png.tarv-part-4242", false},          // not a name a run gives
        {"a.png.tarv-part-x-0", false},
        {"a.png.tarv-part-1-0-", false},
        {"a.png.tarv-partly", false},
        {"a.png.tarv-video", false},              // another tag
        {".tarv-part", false},
    };
    for (const Case& c : cases) write_text((folder / c.name).string(), "x");
    write_text((folder / "live.png.tarv-part").string(), "a live run's");
    LiveWriter live((folder / "live.png.tarv-part").string());
    write_text((folder / "elsewhere").string(), "untouched");
    fs::create_symlink(folder / "elsewhere", folder / "link.png.tarv-part");
    fs::create_directory(folder / "dir.png.tarv-part");

    File::remove_left_overs_in(folder.string(), "tarv-part",
                               [](std::string_view name) { return name.ends_with(".png"); });
    for (const Case& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::exists(folder / "live.png.tarv-part")) << "removed while a live run writes it";
    EXPECT_TRUE(fs::is_symlink(folder / "link.png.tarv-part")) << "a link is not ours";
    EXPECT_EQ(read_text((folder / "elsewhere").string()), "untouched");
    EXPECT_TRUE(fs::is_directory(folder / "dir.png.tarv-part"));
    File::remove_left_overs_in((folder / "no such folder").string(), "tarv-part",
                               [](std::string_view) { return true; });

    // One output's, under both names, and no other's.
    for (const char* name : {"m.mp4.tarv-part", "m.mp4.tarv-part-77-3", "n.mp4.tarv-part-77-3", "m.mp4.tarv-video"})
        write_text((folder / name).string(), "x");
    File::remove_left_over((folder / "m.mp4").string(), "tarv-part");
    EXPECT_FALSE(fs::exists(folder / "m.mp4.tarv-part"));
    EXPECT_FALSE(fs::exists(folder / "m.mp4.tarv-part-77-3"));
    EXPECT_TRUE(fs::exists(folder / "n.mp4.tarv-part-77-3"));
    EXPECT_TRUE(fs::exists(folder / "m.mp4.tarv-video"));
}

TEST(OutputFiles, AFileKnowsWhenItsNameWasTakenAway) {
    struct Case {
        const char* what;
        void (*take)(const fs::path& folder);
        const char* reason;
    };
    const Case cases[] = {
        {"removed", [](const fs::path& f) { fs::remove(f / "e.log"); }, "the file was removed"},
        {"folder removed", [](const fs::path& f) { fs::remove_all(f); }, "its folder was removed"},
        {"replaced",
         [](const fs::path& f) {
             write_text((f / "other").string(), "x");
             fs::rename(f / "other", f / "e.log");
         },
         "another file took its place"},
        {"renamed", [](const fs::path& f) { fs::rename(f / "e.log", f / "moved.log"); }, "the file was removed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path folder = dir.path() / "out";
        fs::create_directory(folder);
        LineFile log;
        ASSERT_TRUE(log.create((folder / "e.log").string()));
        ASSERT_TRUE(log.put("1 mod-stop -1\n"));
        c.take(folder);
        EXPECT_FALSE(log.put("2 mod-stop -1\n"));
        EXPECT_EQ(log.reason(), c.reason);
        EXPECT_FALSE(log.close());
        EXPECT_EQ(log.reason(), c.reason);
    }
}

}  // namespace
