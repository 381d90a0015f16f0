/*
 * Checks that a key becomes a flat-spelled name with octave key / 12 - 1, so 255 gives Eb20.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "velmora/sinsy/phone_event.hpp"

namespace velmora::sinsy {
namespace {

TEST(note_name, NamesMidiKeys) {
    struct Case {
        std::uint8_t key;
        const char* name;
    };
    const Case cases[] = {{60, "C4"},    {0, "C-1"},  {61, "Db4"}, {127, "G9"},
                          {255, "Eb20"}, {11, "B-1"}, {12, "C0"},  {70, "Bb4"}};
    for (const Case& c : cases) {
        // The int conversion prints the key as a number, not a character.
        EXPECT_EQ(note_name(c.key), c.name) << int{c.key};
    }
}

}  // namespace
}  // namespace velmora::sinsy
