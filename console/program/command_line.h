// Reading the command line of tarv.
#pragma once

#include "core/options.h"

#include <string>
#include <string_view>

namespace console::program {

using core::Options;

// Parses argv into opts. On a bad command line returns false and sets error
// to one line naming the option and what is wrong.
bool parse_options(int argc, char** argv, Options& opts, std::string& error);

// Refuses, before anything is opened, an output that is the same file as the
// input script or as another output, and one that is the picture of a
// listed pass. Returns false and sets error to one line.
bool check_files_distinct(const Options& opts, std::string& error);

// Refuses a --frames pass that the run cannot reach: beyond --passes, or
// beyond where the recording given to --input stopped. Call after
// adopt_recording_settings (program/replay.h). Returns false and sets error
// to one line.
bool check_frames_in_run(const Options& opts, std::string& error);

// Online, without --password: the password from TARV_PASSWORD, if set
// (refused when empty). Online either way, the variable is then wiped from
// the environment, so that no program started later inherits it.
bool take_password_from_environment(Options& opts, std::string& error);

// --join LINK or --watch LINK whose host wants a password, none given: the
// password typed on the terminal, not shown. Refused with no terminal.
bool ask_password_for_link(Options& opts, std::string& error);

// The text of --help.
std::string usage_text();

// HOST[:PORT] as --join reads it, for an address typed in the window's
// "Play online" panel: into opts.online_address and online_port.
bool parse_join_address(std::string_view text, Options& opts, std::string& error);

}  // namespace console::program
