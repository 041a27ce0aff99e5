// An output file that is valid at every moment, or absent.
//
// Written through the file descriptor, never a stdio buffer: what write()
// returned is in the file, so a process killed a moment later leaves it
// there. Waits (a pipe or FIFO whose reader does not read, a FIFO with no
// reader yet, a slow disk whose write a signal interrupts) end at a stop
// signal (io/stop.h). Two ways to open:
//
// - create(): the file itself, created or emptied, written in place (the
//   events log, the recording, the WAV file, which grow as the run goes and
//   may be a pipe or a FIFO);
// - create_beside(): a temporary file in the same folder, named after the
//   file with a tag ("frame-000003.png.tarv-part"), that commit() renames
//   over it once it is whole (pictures, the movie). Only a plain file is
//   replaced so (through a link, the file it names): never a device, a FIFO
//   or a link itself, which a program run by root could otherwise replace. The temporary file is
//   locked while it is written: a later run that makes the same file takes
//   over or removes one whose writer died (remove_left_over), and leaves
//   alone one that a live run is writing.
#pragma once

#include "console/types.h"

#include <functional>
#include <string>
#include <string_view>

namespace console::io {

class File {
public:
    File() = default;
    ~File();  // discards a temporary file not committed; leaves a file made in place
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Each returns false on failure, with stopped() and reason() saying why.
    bool create(const std::string& path);
    bool create_beside(const std::string& path, std::string_view tag);

    // All of the bytes, at the end of what was written; a short write goes
    // on until all are written or one fails.
    bool write(const void* data, size_t size);
    // All of the bytes at offset, in a file that can seek.
    bool write_at(u64 offset, const void* data, size_t size);
    // Cuts a regular file to size bytes; writes then go on from there.
    bool cut(u64 size);
    // fsync for a regular file; nothing for a pipe or a device.
    bool sync();
    // Closes: the file stays. Says whether the close reported a failure and
    // whether the file is still where it was opened (still_in_place). A
    // temporary file is committed.
    bool close();
    // For create_beside: syncs and closes the temporary file, then renames
    // it to the file's name.
    bool commit();
    // Closes and removes what this made: the temporary file, or the file
    // itself if it is a plain file and still this one (wanted only while
    // it holds nothing of worth, such as a header half written).
    void discard();
    // Closes after a failure, leaving the file as it is.
    void leave();
    // For create_beside: renames the temporary file to the file's name at
    // once and goes on writing it in place, for a file that is valid from
    // its first bytes on (a WAV file's header) and must never be seen empty.
    bool publish();

    // The name still names this file: its folder is there and no other file
    // took its place. Not a failure of the file, so reason() alone tells.
    bool still_in_place();

    bool is_open() const { return fd_ >= 0; }
    bool seekable() const { return regular_; }
    bool stopped() const { return stopped_; }
    int error() const { return error_; }
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return path_; }
    const std::string& temp_path() const { return temp_; }
    int fd() const { return fd_; }
    u64 size() const { return end_; }  // bytes written, up to the end

    // Removes the temporary files of path with tag that dead runs left (ones
    // that no live run holds locked), under either name create_beside gives
    // ("NAME.tag" or "NAME.tag-PID-N").
    static void remove_left_over(const std::string& path, std::string_view tag);
    // The same for every temporary file in folder whose NAME is one of ours
    // (a run writes many files there, and the one it was killed in the
    // middle of may not be among those the next run writes).
    static void remove_left_overs_in(const std::string& folder, std::string_view tag,
                                     const std::function<bool(std::string_view name)>& ours);

private:
    bool open_at(const std::string& name, bool beside);
    bool fail(int err);
    bool fail_stopped();
    void reset();

    int fd_ = -1;
    std::string path_;
    std::string target_;  // create_beside: the plain file the rename replaces
    std::string temp_;    // create_beside's temporary file; empty for create
    bool regular_ = false;
    bool stopped_ = false;
    int error_ = 0;
    std::string reason_;
    u64 end_ = 0;
    u64 dev_ = 0, ino_ = 0;  // what was opened, to tell that it is still there
};

// A text file of whole lines (the events log, the recording): each put()
// writes its lines whole or not at all, so the file never ends in a torn
// line; one that fails half-way is cut back to the last whole line (a pipe,
// which cannot be cut, keeps a line up to its buffer's size whole anyway:
// such writes are atomic).
class LineFile {
public:
    bool create(const std::string& path) { return file_.create(path) || failed(); }
    // text: whole lines, each ending in '\n'. Looks first that the file is
    // still in its place (the same failure as a write).
    bool put(std::string_view text);
    // Syncs and closes; false when the file is not in its place or either fails.
    bool close();
    // Closes after a failure, keeping what is whole.
    void abandon() { file_.leave(); }

    bool is_open() const { return file_.is_open(); }
    bool stopped() const { return stopped_; }
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return file_.path(); }

private:
    bool failed();

    File file_;
    bool stopped_ = false;
    std::string reason_;
};

}  // namespace console::io
