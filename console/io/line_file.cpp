// The whole lines of io::LineFile (io/file.h), on any system's io::File.
#include "io/file.h"

namespace console::io {

bool LineFile::failed() {
    stopped_ = file_.stopped();
    reason_ = file_.reason();
    return false;
}

bool LineFile::put(std::string_view text) {
    if (!file_.still_in_place()) return failed();
    const u64 whole = file_.size();
    if (file_.write(text.data(), text.size())) return true;
    failed();
    // Half a line is no line: cut back to the last whole one.
    if (file_.seekable() && file_.size() != whole) file_.cut(whole);
    return false;
}

bool LineFile::close() {
    if (!file_.is_open()) return true;
    if (!file_.sync()) {
        failed();
        file_.leave();
        return false;
    }
    return file_.close() || failed();
}

}  // namespace console::io
