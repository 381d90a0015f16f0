#include "quorvantel/score/phone_table.hpp"

#include <array>
#include <cstddef>

namespace quorvantel::score {

namespace {

// Every phoneme is one to three bytes long; packed into an integer it is
// looked up in an open-addressing table twice as large as the phone table.
constexpr std::uint32_t pack(std::string_view phoneme) {
    std::uint32_t key = 0;
    for (const char c : phoneme) {
        key = (key << 8) | static_cast<unsigned char>(c);
    }
    return key;
}

constexpr int kSlotBits = 7;
constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
static_assert(kSlots >= 2 * kPhoneTable.size());

constexpr std::size_t slot_of(std::uint32_t key) {
    constexpr std::uint32_t kGolden = 0x9E3779B1U;
    return static_cast<std::size_t>((key * kGolden) >> (32 - kSlotBits));
}

// Key 0 marks an empty slot: no phoneme packs to 0.
struct Slot {
    std::uint32_t key = 0;
    std::uint8_t index = 0;
};

constexpr std::array<Slot, kSlots> build_slots() {
    std::array<Slot, kSlots> slots{};
    for (std::size_t i = 0; i < kPhoneTable.size(); ++i) {
        const std::uint32_t key = pack(kPhoneTable[i]);
        std::size_t at = slot_of(key);
        while (slots[at].key != 0) {
            at = (at + 1) % kSlots;
        }
        slots[at] = Slot{key, static_cast<std::uint8_t>(i)};
    }
    return slots;
}

constexpr auto kSlotTable = build_slots();

constexpr bool all_short_and_distinct() {
    for (std::size_t i = 0; i < kPhoneTable.size(); ++i) {
        if (kPhoneTable[i].empty() || kPhoneTable[i].size() > 3 ||
            kPhoneTable[i].find('\0') != std::string_view::npos) {
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (kPhoneTable[i] == kPhoneTable[j]) {
                return false;
            }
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
    for (std::size_t at = slot_of(key);; at = (at + 1) % kSlots) {
        if (kSlotTable[at].key == key) {
            return kSlotTable[at].index;
        }
        if (kSlotTable[at].key == 0) {
            return std::nullopt;
        }
    }
}

}  // namespace quorvantel::score
