#include "quorvantel/score/phone_table.hpp"

#include <algorithm>
#include <utility>

namespace quorvantel::score {

namespace {

// Every phoneme is one to three bytes long; packed into an integer it is
// looked up by binary search.
constexpr std::uint32_t pack(std::string_view phoneme) {
    std::uint32_t key = 0;
    for (const char c : phoneme) {
        key = (key << 8) | static_cast<unsigned char>(c);
    }
    return key;
}

struct Entry {
    std::uint32_t key;
    std::uint8_t index;
};

constexpr std::array<Entry, kPhoneTable.size()> sorted_entries() {
    std::array<Entry, kPhoneTable.size()> entries{};
    for (std::size_t i = 0; i < kPhoneTable.size(); ++i) {
        entries[i] = Entry{pack(kPhoneTable[i]), static_cast<std::uint8_t>(i)};
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });
    return entries;
}

constexpr auto kEntries = sorted_entries();

constexpr bool all_short_and_distinct() {
    for (std::size_t i = 0; i < kPhoneTable.size(); ++i) {
        if (kPhoneTable[i].empty() || kPhoneTable[i].size() > 3) {
            return false;
        }
    }
    for (std::size_t i = 1; i < kEntries.size(); ++i) {
        if (kEntries[i - 1].key == kEntries[i].key) {
            return false;
        }
    }
    return true;
}
static_assert(all_short_and_distinct());

}  // namespace

std::optional<std::uint8_t> phone_index(std::string_view phoneme) {
    if (phoneme.empty() || phoneme.size() > 3) {
        return std::nullopt;
    }
    std::uint32_t key = 0;
    for (const char c : phoneme) {
        // The packing is unambiguous only for texts without NUL bytes.
        if (c == '\0') {
            return std::nullopt;
        }
        key = (key << 8) | static_cast<unsigned char>(c);
    }
    const auto found = std::lower_bound(kEntries.begin(), kEntries.end(), key,
                                        [](const Entry& e, std::uint32_t k) { return e.key < k; });
    if (found == kEntries.end() || found->key != key) {
        return std::nullopt;
    }
    return found->index;
}

}  // namespace quorvantel::score
