/*
 * Runs the given work under a session watch, copies the profiles the watch recorded, and drops
 * those whose error form isn't MessageOrBinding; the profiles left keep their order.
 */
#include "velmora/testlang/module_calls.hpp"

#include <algorithm>

#include "velmora/plugins/guest_error.hpp"
#include "velmora/plugins/host/session_watch.hpp"

namespace velmora::testlang {

std::vector<plugins::host::Profile> module_calls(const std::function<void()>& run) {
    std::vector<plugins::host::Profile> opened;
    {
        const plugins::host::SessionWatch watch;
        run();
        opened = watch.opened();
    }
    std::erase_if(opened, [](const plugins::host::Profile& profile) {
        return profile.errors != plugins::ErrorForm::MessageOrBinding;
    });
    return opened;
}

}  // namespace velmora::testlang
