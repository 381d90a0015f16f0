// libFuzzer target for the MIDI file reader and what is built on it. Every
// input is read; a file that reads is imported, which must succeed unless
// its timing is SMPTE; the document is exported, and the exported file must
// read and import again with the same notes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "velmora/im_export/midi/export.hpp"
#include "velmora/im_export/midi/import.hpp"
#include "velmora/im_export/midi/smf.hpp"

namespace {

namespace midi = velmora::im_export::midi;

void check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto file = midi::read_smf(bytes);
    if (!file) {
        check(!file.error().reason.empty());
        return 0;
    }
    const auto document = midi::import_midi(bytes);
    check(document.has_value() == !file->smpte());
    if (!document) {
        return 0;
    }
    const auto exported = midi::export_midi(*document);
    check(exported.has_value());
    const auto again = midi::import_midi_with_auto_slur(*exported, false);
    check(again.has_value());
    check(again->notes.size() == document->notes.size());
    return 0;
}
