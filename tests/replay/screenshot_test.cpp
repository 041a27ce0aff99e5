// F12's folder and file name.
#include "sdl/screenshot.h"
#include "tarv_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts it back after.
class EnvVar {
public:
    // A value of nullopt unsets the variable, which is not the same as setting it to an empty
    // string. The old value is copied because a later setenv or unsetenv may invalidate the
    // pointer that getenv returned.
    EnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    // Objects on the same variable must be destroyed in reverse order of creation, as scopes do:
    // each one restores what it found, so the outermost puts back the value from before the test.
    ~EnvVar() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Not copied: the string must outlive the object. The tests pass literals.
    const char* name_;
    // Empty when the variable was not set, so that the destructor unsets it again.
    std::optional<std::string> old_;
};

TEST(Screenshot, PicturesGoWhereTheUserKeepsThem) {
    tarv_test::TempDir dir;
    const std::string home = dir.file("home"), xdg = dir.file("xdg-pictures"), config = dir.file("config");
    fs::create_directories(home + "/Pictures");
    fs::create_directories(home + "/Bilder");
    fs::create_directories(xdg);
    fs::create_directories(config);
    const std::string dirs_file = config + "/user-dirs.dirs";
    struct Case {
        const char* name;
        std::optional<std::string> xdg_pictures;
        std::string user_dirs;  // empty: no such file
        std::string want;
    };
    // The first case gives both sources an existing folder, so only precedence decides. In the
    // fifth, neither "none" nor "Missing" is ever created, so both sources fall through to
    // ~/Pictures.
    const Case cases[] = {
        {"XDG_PICTURES_DIR first", xdg, "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", xdg},
        {"then user-dirs.dirs, relative to $HOME", std::nullopt,
         "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", home + "/Bilder"},
        {"an absolute folder there", std::nullopt, "XDG_PICTURES_DIR=\"" + xdg + "\"\n", xdg},
        {"then ~/Pictures", std::nullopt, "", home + "/Pictures"},
        {"a folder that is not there is passed over", dir.file("none"),
         "XDG_PICTURES_DIR=\"$HOME/Missing\"\n", home + "/Pictures"},
        {"$HOME itself means none", std::nullopt, "XDG_PICTURES_DIR=\"$HOME/\"\n", home + "/Pictures"},
    };
    EnvVar home_var("HOME", home), config_var("XDG_CONFIG_HOME", config);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvVar pictures("XDG_PICTURES_DIR", c.xdg_pictures);
        // The previous case's file must not leak into one that expects none; removing an absent
        // file is no error.
        fs::remove(dirs_file);
        if (!c.user_dirs.empty()) tarv_test::write_text(dirs_file, c.user_dirs);
        EXPECT_EQ(console::sdl::pictures_folder(), c.want);
    }
    // With none of them, ~/Pictures is made, never the current folder.
    fs::remove_all(home + "/Pictures");
    fs::remove(dirs_file);
    // The loop's own object has already restored the variable to whatever the environment held, so
    // it has to be unset again here.
    EnvVar pictures("XDG_PICTURES_DIR", std::nullopt);
    EXPECT_EQ(console::sdl::pictures_folder(), home + "/Pictures");
    EXPECT_TRUE(fs::is_directory(home + "/Pictures"));
    // A home where no folder can be made: none at all, and saving says why.
    tarv_test::write_text(dir.file("file-home"), "not a folder");
    // HOME now names a regular file, under which no directory can be created.
    EnvVar file_home("HOME", dir.file("file-home"));
    EXPECT_EQ(console::sdl::pictures_folder(), "");
    EnvVar no_home("HOME", std::nullopt);
    EXPECT_EQ(console::sdl::pictures_folder(), "");
    // HOME is still unset here, so the save has no folder to go to.
    const std::vector<u16> frame(640 * 480, 0);
    std::string reason;
    EXPECT_EQ(console::sdl::save_screenshot(frame.data(), reason), "");
    EXPECT_NE(reason.find("no pictures folder"), std::string::npos) << reason;
}

TEST(Screenshot, NamesTellTheDateAndTimeAndNeverOverwrite) {
    tarv_test::TempDir dir;
    EnvVar tz("TZ", "UTC");
    // Makes the C library take up the new TZ before any local time is worked out.
    tzset();
    const std::time_t when = 1797330900;  // 2026-12-15 10:35:00 UTC
    const std::string first = dir.file("tarv-2026-12-15-103500.png");
    EXPECT_EQ(console::sdl::screenshot_path(dir.path().string(), when), first);
    // Only the file's existence matters, not its content: with the same second asked for again,
    // the plain name is taken and the suffix starts at -2, then goes to -3.
    tarv_test::write_text(first, "taken");
    EXPECT_EQ(console::sdl::screenshot_path(dir.path().string(), when), dir.file("tarv-2026-12-15-103500-2.png"));
    tarv_test::write_text(dir.file("tarv-2026-12-15-103500-2.png"), "taken");
    EXPECT_EQ(console::sdl::screenshot_path(dir.path().string(), when), dir.file("tarv-2026-12-15-103500-3.png"));
}

}  // namespace
