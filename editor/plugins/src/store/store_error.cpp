/*
 * Gives each store error its one-line text. Some texts add a path or the two digests, but an
 * underlying cause is left out, so a caller that wants to show it has to take it from the error
 * itself.
 */
#include "velmora/plugins/store/store_error.hpp"

#include <fmt/format.h>

namespace velmora::plugins::store::store_error {

std::string EntryRefused::display() const {
    return "refused plugin entry";
}

std::string EntryUnreadable::display() const {
    return fmt::format("read {}", base::path_text(path));
}

std::string EntryDigestMismatch::display() const {
    return fmt::format("entry digest {} does not match the manifest's {}", actual, expected);
}

std::string EntryNotUtf8::display() const {
    return fmt::format("read {}", base::path_text(path));
}

std::string CreateFolder::display() const {
    return fmt::format("create folder {}", base::path_text(path));
}

std::string WriteState::display() const {
    return "save plugin enable state";
}

}  // namespace velmora::plugins::store::store_error
