#include "velmora/sinsy/apply_scope.hpp"

#include <charconv>
#include <cstdint>
#include <system_error>

namespace velmora::sinsy::apply_scope {

std::optional<score::NoteId> parse_note_id(std::string_view owner) {
    if (!owner.starts_with('n')) {
        return std::nullopt;
    }
    std::string_view digits = owner.substr(1);
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    // from_chars takes no sign for an unsigned number, so only digits pass.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return score::NoteId{value};
}

}  // namespace velmora::sinsy::apply_scope
