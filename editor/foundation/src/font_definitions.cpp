/*
 * Files font bytes under a key, owned or borrowed, replacing an earlier font of that key.
 */
#include "velmora/foundation/font_definitions.hpp"

#include <utility>

namespace velmora::foundation {

void insert_font(FontDefinitions& defs, std::string key, std::vector<unsigned char> bytes) {
    auto owned = std::make_shared<const std::vector<unsigned char>>(std::move(bytes));
    // Moving the shared pointer below leaves the vector in place, so this view stays valid.
    const std::span<const unsigned char> view(*owned);
    defs.font_data.insert_or_assign(std::move(key),
                                    FontData{std::move(owned), view, 0, FontTweak{}});
}

void insert_static_font(FontDefinitions& defs, std::string key,
                        std::span<const unsigned char> bytes) {
    // A null owner means the caller keeps the bytes alive.
    defs.font_data.insert_or_assign(std::move(key), FontData{nullptr, bytes, 0, FontTweak{}});
}

}  // namespace velmora::foundation
