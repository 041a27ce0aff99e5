// A file made beside its name and renamed over it (a picture, the movie)
// must be whole after a crash that comes right after the rename. On XFS, on
// btrfs, and on ext4 when the name is new (its replace-by-rename flush only
// covers a name that held a file already), the rename can reach the disk
// before the file's data: a machine that loses power then shows the name
// with nothing in it, unless the data was synced first.
//
// This test program stands in for the disk: its own fsync and rename,
// which the program's calls reach instead of the C library's, note how
// much of each file an fsync made durable, and at each rename what a crash
// just after it would leave under the new name. The oracle is the crash
// rule above, not what the code does.
#include "io/file.h"
#include "tarv_run.h"

#include <gtest/gtest.h>

#include <ostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace {

// By inode: the bytes an fsync made durable.
std::map<ino_t, off_t> durable;
struct Renamed {
    std::string to;
    off_t size;           // the file's size at the rename
    off_t after_a_crash;  // what a crash just after it leaves
};
std::vector<Renamed> renames;

}  // namespace

extern "C" int fsync(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) durable[st.st_ino] = st.st_size;
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) { return fsync(fd); }

extern "C" int rename(const char* from, const char* to) {
    struct stat st {};
    if (::stat(from, &st) == 0 && S_ISREG(st.st_mode)) {
        const auto it = durable.find(st.st_ino);
        renames.push_back({to, st.st_size, it == durable.end() ? 0 : it->second});
    }
    return static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

namespace {

using console::io::File;
using tarv_test::TempDir;

struct Case {
    const char* name;
    bool name_taken;  // a file of that name is there already
    size_t bytes;
};

// ctest names the case by its name, not by its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DurableRename : public ::testing::TestWithParam<Case> {};

TEST_P(DurableRename, AFileRenamedIntoPlaceIsWholeAfterACrash) {
    const Case& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("picture.png");
    if (c.name_taken) tarv_test::write_text(path, "an older picture");
    durable.clear();
    renames.clear();

    File f;
    ASSERT_TRUE(f.create_beside(path, "tarv-part"));
    const std::string data(c.bytes, 'p');
    ASSERT_TRUE(f.write(data.data(), data.size()));
    ASSERT_TRUE(f.commit()) << f.reason();

    EXPECT_EQ(tarv_test::read_text(path), data);
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_EQ(renames[0].to, path);
    EXPECT_EQ(renames[0].size, static_cast<off_t>(c.bytes));
    EXPECT_EQ(renames[0].after_a_crash, static_cast<off_t>(c.bytes)) << "bytes a crash after the rename keeps";
}

INSTANTIATE_TEST_SUITE_P(File, DurableRename,
                         ::testing::Values(Case{"NewName", false, 1000}, Case{"OverAnOlderFile", true, 70000},
                                           Case{"Empty", false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
