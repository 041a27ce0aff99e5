// A run that meets by a code (rendezvous.h), as the online backends start
// it: the host's code and its ICE streams, or the joiner's and the viewer's
// path to the host found through the broker. The code is also the
// handshake's password (with --password after it, when one is given).
#pragma once

#include "core/backend.h"
#include "core/options.h"
#include "online/link.h"

#include <memory>
#include <string>

namespace console::online {

struct ByCode;
struct ByCodeDeleter {
    void operator()(ByCode* p) const;
};
using ByCodeHold = std::unique_ptr<ByCode, ByCodeDeleter>;

// With --rendezvous (a host), or --join CODE / --watch CODE: true, the
// password in `opts` made from the code. A host's code is made here.
bool meets_by_code(core::Options& opts, core::StartFailure& failure);

// The host, once its socket (and `inner`, what reads it) is open: the
// code's notice on the broker, its line on standard error, and the
// transport the link goes through from here.
ByCodeHold host_by_code(const core::Options& opts, Transport& inner, Transport*& link_transport,
                        core::StartFailure& failure);
// The joiner or the viewer: the path to the host, the link's transport and
// peer set; null with failure set.
ByCodeHold join_by_code(const core::Options& opts, Link& link, core::StartFailure& failure);

}  // namespace console::online
