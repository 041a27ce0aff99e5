/*
 * Turns a host and port into a file path under the user's state folder, and reads or replaces the
 * ticket kept there. ticket_path gives the path that load_ticket and save_ticket take; with no
 * state folder it is empty, and both then fail. Loading treats a missing, unreadable or wrongly
 * sized file alike, as no ticket.
 */
#include "online/ticket_store.h"

#include "io/file.h"
#include "io/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace console::online {

namespace {

constexpr char kTag[] = ".tarv-part";

// Makes each folder of path that is missing, for the user alone.
bool make_folders(const std::string& path) {
    // Starts at 1 to pass over the leading slash: "/a/b" makes "/a", then "/a/b". Folders already
    // there keep their mode.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string folder = path.substr(0, at);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

// Host "::1" with port 80 becomes "%3A%3A1%3A80". A leading dot is escaped too, so the name is
// never "." or "..".
std::string ticket_path(const std::string& host, int port) {
    const std::string base = io::state_home();
    if (base.empty()) return {};
    // The host's name as a file name: letters, digits, '.', '-' and '_'
    // as they are, every other byte as %XX, so that no name can reach
    // outside the folder.
    std::string name;
    static const char* digits = "0123456789ABCDEF";
    for (unsigned char c : host + ":" + std::to_string(port)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || (c == '.' && !name.empty());
        if (plain) {
            name += static_cast<char>(c);
        } else {
            name += '%';
            name += digits[c >> 4];
            name += digits[c & 15];
        }
    }
    return base + "/tarv/seats/" + name;
}

std::optional<Ticket> load_ticket(const std::string& path) {
    if (path.empty()) return std::nullopt;
    // A symbolic link in the file's place is refused, and a FIFO there cannot hang the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    Ticket t{};
    u8 extra;
    const ssize_t n = ::read(fd, t.data(), t.size());
    // Must read nothing: a byte here means the file is longer than a ticket.
    const ssize_t more = ::read(fd, &extra, 1);
    ::close(fd);
    if (n != static_cast<ssize_t>(t.size()) || more != 0) return std::nullopt;
    return t;
}

bool save_ticket(const std::string& path, const Ticket& ticket, std::string& reason) {
    if (path.empty()) {
        reason = "no folder to keep it in (HOME is not set)";
        return false;
    }
    if (!make_folders(path.substr(0, path.rfind('/')))) {
        reason = std::string("cannot make its folder: ") + std::strerror(errno);
        return false;
    }
    io::File file;
    // The mode is set before the ticket is written, so its bytes never sit in a file that others
    // may open.
    if (!file.create_beside(path, kTag) || ::fchmod(file.fd(), 0600) != 0 ||
        !file.write(ticket.data(), ticket.size()) || !file.commit()) {
        reason = file.reason().empty() ? std::string(std::strerror(errno)) : file.reason();
        file.discard();
        return false;
    }
    return true;
}

}  // namespace console::online
