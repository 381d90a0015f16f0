#pragma once

// The committed fixture files of the import and export tests, read whole.

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "velmora/base/fs.hpp"
#include "velmora/im_export/import_options.hpp"
#include "velmora/im_export/musicxml/musicxml_adapter.hpp"

namespace velmora::im_export::testing {

// The fixture generators' sources (tools/score_fixtures).
inline const std::string kFixtureSources =
    std::string(VELMORA_TEST_DATA_DIR) + "/../../../../tools/score_fixtures/";

// The bytes of a fixture file; a missing file fails the test and gives none.
inline std::vector<std::uint8_t> data_file(const std::string& path) {
    auto text = base::read_file(path);
    EXPECT_TRUE(text) << path;
    return text ? std::vector<std::uint8_t>(text->begin(), text->end())
                : std::vector<std::uint8_t>{};
}

// The import dialog's options for a MusicXML file: Filter unvoiced notes on,
// and Auto slur melisma as given (on, as the dialog starts).
inline ImportOptions musicxml_dialog_options(bool auto_slur = true) {
    ImportOptions options;
    options.hint = FormatHint::MusicXml{};
    options.auto_slur_melisma = auto_slur;
    options.filter_unvoiced_notes = true;
    return options;
}

// A MusicXML fixture file imported as the import dialog imports it.
inline std::expected<ImportResult, IoError> imported_musicxml_file(const std::string& path) {
    return musicxml::MusicXmlAdapter().import_score(data_file(path), musicxml_dialog_options());
}

}  // namespace velmora::im_export::testing
