/*
 * Chooses an import format from the last component of a path, without opening the file. Anything
 * not recognised as MusicXML, odd names included, is hinted as MIDI.
 */
#include "velmora/workers/import_hint.hpp"

#include <string>

#include "velmora/base/unicode.hpp"

namespace velmora::workers {

im_export::FormatHint import_hint_for_path(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "..") {
        return im_export::FormatHint::Midi{};
    }
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension: `.xml` gets MIDI, while `a.b.XML` goes
    // on with `XML`.
    if (dot == std::string::npos || dot == 0) {
        return im_export::FormatHint::Midi{};
    }
    std::string extension = name.substr(dot + 1);
    if (!base::is_valid_utf8(extension)) {
        return im_export::FormatHint::Midi{};
    }
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (extension == "xml" || extension == "musicxml") {
        return im_export::FormatHint::MusicXml{};
    }
    return im_export::FormatHint::Midi{};
}

}  // namespace velmora::workers
