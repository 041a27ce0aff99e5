/*
 * Sets a run up to meet through a broker by a code, in two steps that must come in order.
 * meets_by_code first settles the options: the servers, the code and the password made from it.
 * Then host_by_code or join_by_code reads those options, opens the path and returns a hold that
 * owns the transport the link uses. Built without TARV_RENDEZVOUS, the last two only refuse with a
 * message.
 */
#include "online/by_code.h"

#include "core/exit_status.h"
#include "front/settings.h"
#include "online/keys.h"
#include "script/escape.h"

#if TARV_RENDEZVOUS
#include "online/rendezvous.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace console::online {

using core::kStatusBadInput;
using core::kStatusCannotRun;
using core::Options;

#if TARV_RENDEZVOUS

// Only the side the run is on gets set. The link is given a bare pointer to the transport owned
// here, so the hold must outlive the link's use of it.
struct ByCode {
    std::unique_ptr<CodeHost> host;
    std::unique_ptr<IceTransport> joined;
};

namespace {

// Splits the broker's text into host and port: "broker:8000" gives both, "[::1]:8000" loses its
// brackets, and a bare "::1", having more than one colon, is taken whole as the host. With no port
// given, broker_port is left untouched.
bool place_of(const Options& opts, RendezvousPlace& place, core::StartFailure& failure) {
    std::string text = opts.rendezvous;
    place.broker_host = text;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        place.broker_host = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        text = close == std::string::npos ? "" : text.substr(close + 1);
    } else if (const size_t colon = text.find(':'); colon != std::string::npos && colon == text.rfind(':')) {
        place.broker_host = text.substr(0, colon);
        text = text.substr(colon);
    } else {
        text.clear();
    }
    if (!text.empty()) {
        char* end = nullptr;
        const long port = std::strtol(text.c_str() + 1, &end, 10);
        // A lone ":" parses as 0 and an overlong number as the largest long, so the range refuses
        // both; *end catches trailing text, as in "80x".
        if (text[0] != ':' || *end != '\0' || port < 1 || port > 65535) {
            failure = {kStatusBadInput, "--rendezvous: '" + script::escaped(opts.rendezvous) +
                                            "': the port must be a number from 1 to 65535"};
            return false;
        }
        place.broker_port = static_cast<int>(port);
    }
    place.turn = opts.turn;
    if (const char* secret = std::getenv("TARV_TURN_SECRET")) place.turn_secret = secret;
    return true;
}

}  // namespace

void ByCodeDeleter::operator()(ByCode* p) const { delete p; }

// False has two meanings: with failure set the run cannot start, with failure untouched it simply
// meets by no code. The caller has to look at failure to tell them apart.
bool meets_by_code(Options& opts, core::StartFailure& failure) {
    // The settings file names the servers when the command line does not:
    // a host there meets by a code, and a joiner does when given one.
    if (opts.rendezvous.empty() &&
        (opts.online == Options::Online::Host || looks_like_code(opts.online_address))) {
        if (const std::string path = front::settings_path(); !path.empty() && std::filesystem::exists(path)) {
            const front::Settings settings = front::load_settings(path);
            opts.rendezvous = settings.rendezvous;
            // Taken only along with the file's rendezvous: a turn server alone would trip the
            // check below and stop a run that asked for no code.
            if (opts.turn.empty() && !settings.rendezvous.empty()) opts.turn = settings.turn;
        }
    }
    if (opts.rendezvous.empty()) {
        if (!opts.turn.empty()) {
            failure = {kStatusBadInput, "--turn: needs --rendezvous"};
            return false;
        }
        return false;
    }
    if (opts.online == Options::Online::Host) {
        opts.code = make_code();
    } else {
        std::string error;
        if (!read_code(opts.online_address, opts.code, error)) {
            failure = {kStatusBadInput,
                       std::string(opts.online == Options::Online::Join ? "--join: " : "--watch: ") + error};
            return false;
        }
        opts.online_address = opts.code;
        opts.online_port = 0;
    }
    // The code is the handshake's password, and a --password is added to it.
    std::string password = opts.code;
    if (!opts.password.empty()) password += " " + opts.password;
    // The old text is wiped once it has been copied and before the assignment replaces it. Both
    // sides must build the same string (code, one space, password), or their keys will not match.
    wipe(opts.password);
    opts.password = std::move(password);
    return true;
}

ByCodeHold host_by_code(const Options& opts, Transport& inner, Transport*& link_transport,
                        core::StartFailure& failure) {
    RendezvousPlace place;
    if (!place_of(opts, place, failure)) return nullptr;
    std::string error;
    ByCodeHold hold(new ByCode);
    hold->host = CodeHost::start(place, opts.code, inner, error);
    if (!hold->host) {
        failure = {kStatusCannotRun, "--rendezvous: " + error};
        return nullptr;
    }
    link_transport = &hold->host->transport();
    std::fprintf(stderr, "tarv: players join with --join %s --rendezvous %s\n", opts.code.c_str(),
                 script::escaped(opts.rendezvous).c_str());
    std::fprintf(stderr, "code: %s\n", opts.code.c_str());
    return hold;
}

ByCodeHold join_by_code(const Options& opts, Link& link, core::StartFailure& failure) {
    RendezvousPlace place;
    if (!place_of(opts, place, failure)) return nullptr;
    CodeJoin joined;
    std::string error;
    // This calls the overload that takes a place, not itself; a status other than 0 becomes the
    // run's exit status.
    const int status = join_by_code(place, opts.code, nullptr, joined, error);
    if (status != 0) {
        failure = {status, std::string(opts.online == Options::Online::Join ? "--join: " : "--watch: ") + error};
        return nullptr;
    }
    ByCodeHold hold(new ByCode);
    hold->joined = std::move(joined.transport);
    link.transport = hold->joined.get();
    link.peer = joined.peer;
    std::fprintf(stderr, "tarv: reached the host of the code %s\n", path_words(joined.path));
    return hold;
}

#else

struct ByCode {};
void ByCodeDeleter::operator()(ByCode* p) const { delete p; }

// Only the options are looked at here, not the settings file, so servers named there do not stop a
// run of this build.
bool meets_by_code(Options& opts, core::StartFailure& failure) {
    if (opts.rendezvous.empty() && opts.turn.empty()) return false;
    failure = {kStatusCannotRun, "--rendezvous: this build meets by no code (it was built without libnice or "
                                 "libmosquitto)"};
    return false;
}
ByCodeHold host_by_code(const Options&, Transport&, Transport*&, core::StartFailure& failure) {
    failure = {kStatusCannotRun, "--rendezvous: this build meets by no code"};
    return nullptr;
}
ByCodeHold join_by_code(const Options&, Link&, core::StartFailure& failure) {
    failure = {kStatusCannotRun, "--rendezvous: this build meets by no code"};
    return nullptr;
}

#endif

}  // namespace console::online
