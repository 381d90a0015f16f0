#include "quorvantel/score/phone_table.hpp"

namespace quorvantel::score {

std::optional<std::uint8_t> phone_index(std::string_view phoneme) {
    for (std::size_t i = 0; i < kPhoneTable.size(); ++i) {
        if (kPhoneTable[i] == phoneme) {
            return static_cast<std::uint8_t>(i);
        }
    }
    return std::nullopt;
}

}  // namespace quorvantel::score
