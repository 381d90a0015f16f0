#pragma once

// The language module calls a piece of work makes, as the guest sessions
// they open tell them: which limits each runs under, without timing it.

#include <functional>
#include <vector>

#include "velmora/plugins/host/profile.hpp"

namespace velmora::testlang {

// The profiles of the language module calls that `run` makes, on any
// thread, in the order they opened. A module's calls are the sessions whose
// failures read the exception's message; package loading's describe calls,
// post-pitch layers and format plugins read theirs otherwise. One at a time
// (plugins::host::SessionWatch).
[[nodiscard]] std::vector<plugins::host::Profile> module_calls(const std::function<void()>& run);

}  // namespace velmora::testlang
