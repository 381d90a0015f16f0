/*
 * Pins the exact strings for the editor modes and edit tools. A tool has both a name and a label,
 * and they may differ, as with Pencil and "Draw".
 */
#include "velmora/foundation/tools.hpp"

#include <gtest/gtest.h>

namespace velmora::foundation {
namespace {

TEST(Tools, NamesAndLabelsPrintExactly) {
    EXPECT_EQ(name(EditorMode::Plan), "Plan");
    EXPECT_EQ(name(EditorMode::Timing), "Timing");
    EXPECT_EQ(name(EditorMode::Pitch), "Pitch");
    struct Case {
        EditTool tool;
        std::string_view name;
        std::string_view label;
    };
    const Case cases[] = {
        {EditTool::Pointer, "Pointer", "Select"}, {EditTool::Pencil, "Pencil", "Draw"},
        {EditTool::Eraser, "Eraser", "Erase"},    {EditTool::SplitJoin, "SplitJoin", "Split"},
        {EditTool::Slur, "Slur", "Slur"},
    };
    // Both strings are checked per tool, since neither can be derived from the other: SplitJoin is
    // labelled "Split", Slur keeps its name.
    for (const Case& c : cases) {
        EXPECT_EQ(name(c.tool), c.name);
        EXPECT_EQ(tool_label(c.tool), c.label);
    }
}

}  // namespace
}  // namespace velmora::foundation
