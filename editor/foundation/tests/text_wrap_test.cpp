/*
 * Checks where wrap_text puts line breaks, using a measure of one unit per byte so that widths can
 * be counted by hand. "đêm" is 5 bytes and "thánh" 6, so each fits a line of 6 but not both
 * together.
 */
#include "velmora/foundation/text_wrap.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace velmora::foundation {
namespace {

// One unit per byte.
float bytes(std::string_view s) {
    return static_cast<float>(s.size());
}

TEST(TextWrap, BreaksAtSpacesAfterSlashesAndNeverInsideANumber) {
    struct Case {
        std::string_view text;
        float width;
        std::string_view wrapped;
    };
    const Case cases[] = {
        {"fits on one line", 16.0f, "fits on one line"},
        {"breaks at the spaces", 10.0f, "breaks at\nthe spaces"},
        {"avg 4.00 · p99 12.50", 9.0f, "avg 4.00\n· p99\n12.50"},
        {"a/long/path/to/a.velmora", 12.0f, "a/long/path/\nto/a.velmora"},
        {"abcdefgh", 3.0f, "abc\ndef\ngh"},
        {"v1234567", 3.0f, "v1234567"},
        {"ab12cd34", 3.0f, "a\nb12c\nd34"},
        {"kept\nbreaks stay", 20.0f, "kept\nbreaks stay"},
        {"", 5.0f, ""},
        {"đêm thánh", 6.0f, "đêm\nthánh"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wrap_text(c.text, c.width, bytes), c.wrapped) << c.text;
    }
}

}  // namespace
}  // namespace velmora::foundation
