/*
 * Follows one ExchangeWarnings object through imports, exports and a clear, checking that import
 * rows come before export rows and that the count agrees with them.
 */
#include "velmora/main_window/exchange_warnings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velmora::main_window {
namespace {

using Rows = std::vector<std::string_view>;

// An import replaces everything kept; an export replaces the last export's
// only; a replaced document clears both.
TEST(ExchangeWarnings, AnImportStaysUntilTheNextImportOrANewDocument) {
    ExchangeWarnings kept;
    EXPECT_EQ(kept.rows(), Rows{});
    kept.imported({"meter changes dropped", "pickup of 480 ticks"});
    kept.exported({"tempo changes dropped"});
    EXPECT_EQ(kept.rows(),
              (Rows{"meter changes dropped", "pickup of 480 ticks", "tempo changes dropped"}));
    EXPECT_EQ(kept.count(), 3U);
    kept.exported({});
    EXPECT_EQ(kept.rows(), (Rows{"meter changes dropped", "pickup of 480 ticks"}));
    // Puts an export warning in place first, so that the import after it has rows of both kinds to
    // replace; an empty export, as above, removes only the export's rows.
    kept.exported({"lyrics dropped"});
    kept.imported({"tempo 1000 BPM in the file is out of range; set to 400"});
    EXPECT_EQ(kept.rows(), Rows{"tempo 1000 BPM in the file is out of range; set to 400"});
    kept.clear();
    EXPECT_EQ(kept.count(), 0U);
    EXPECT_EQ(kept.rows(), Rows{});
}

}  // namespace
}  // namespace velmora::main_window
