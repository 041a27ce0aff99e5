// Where a player keeps the tickets of the seats it held: one small file a
// host, in the user's state folder ($XDG_STATE_HOME/tarv/seats, by default
// ~/.local/state/tarv/seats), readable by the user alone. A ticket is a
// host's random secret for one seat of one run: it tells nothing but lets
// whoever holds it take that seat back after a drop, so it is kept as a
// browser keeps a cookie, never printed.
#pragma once

#include "online/protocol.h"

#include <array>
#include <optional>
#include <string>

namespace console::online {

using Ticket = std::array<u8, kTicketSize>;

// The file for the host a player joins, as the user named it (HOST and PORT
// of --join); empty when there is no folder to keep it in.
std::string ticket_path(const std::string& host, int port);
// The ticket kept there, if any and whole.
std::optional<Ticket> load_ticket(const std::string& path);
// Written whole (a temporary file renamed into place) or not at all; false
// with the reason when it could not be.
bool save_ticket(const std::string& path, const Ticket& ticket, std::string& reason);

}  // namespace console::online
