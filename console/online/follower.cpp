#include "online/follower.h"

#include "core/modplay.h"

namespace console::online {

bool Follower::play(const MatchBook& book, s64 pass, s64 near) {
    const s64 behind = book.end() - pass;
    bool caught_up = false;
    if (!catching_ && behind > kCatchUp) {
        catching_ = true;
        catch_from_ = pass;
        core::sound_hold();
    } else if (catching_ && behind <= near) {
        stop();
        caught_up = true;
    }
    const auto [first, second] = book.at(pass);
    feed_.add_local(first);
    feed_.add_peer(second);
    feed_.play(pass);
    feed_.confirm_up_to(pass);
    return caught_up;
}

void Follower::stop() {
    if (!catching_) return;
    catching_ = false;
    core::sound_reconcile(catch_from_);
}

core::Backend::Picture Follower::picture(core::Backend& local, bool headless, s64 pass) {
    if (catching_ && !headless) {
        unseen_pass_ = pass;
        return core::Backend::Picture::Unseen;
    }
    return local.picture(pass);
}

}  // namespace console::online
