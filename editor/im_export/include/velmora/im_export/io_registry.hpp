#pragma once

// The im_export unit, score import and export: the adapter interface and its records
// (io_adapter.hpp), the registry here that chooses one adapter per call
// (`IoRegistry::with_builtins`: MIDI, then MusicXML), the import finishing step (`finish_import`),
// what fitting an import's notes into their channels did (`NotePlacementReport`),
// plugin formats (`PluginIoFormat` and their discovery, `PluginIoAdapter`,
// `registry_with_plugins`), MusicXML import (`musicxml/`: the XML pull reader `XmlReader`,
// `decode_musicxml_text`, the playback plan of repeats and jumps, `import_musicxml` over replayed
// measures, `MusicXmlAdapter`, and the rules the readings share: attributes, navigation marks,
// channels, keys, vocal text), MIDI (`midi/`: our own Standard MIDI File reader and track writer,
// lyric tokens, lyric matching (`assign_lyrics_to_notes`; for Text events, karaoke tags left out,
// `last_text_token_per_note`), slur walk, export events,
// `infer_melisma_slurs`, `import_midi`, `export_midi` and `MidiAdapter`) and the plugin-format
// calls (`plugin_call/`: session, budget, failure texts, out-buffer fetch and resolution, the
// request, the hook run, `invoke_plugin_io` over a package folder, and the conversions of contexts
// and answers).
//
// The single entry point of score imports and exports: an ordered list of
// adapters, one of which is chosen per call. A registry is cheap; every
// import or export job builds its own, uses it once and drops it.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "velmora/im_export/io_adapter.hpp"

namespace velmora::im_export {

class IoRegistry {
  public:
    using Handle = std::shared_ptr<const IoAdapter>;

    // A new registry holding the built-in adapters: MIDI ("midi"), then
    // MusicXML ("musicxml").
    static IoRegistry with_builtins();

    // Removes every adapter with the new one's id (the others keep their
    // order), then appends the new one: registering an id again replaces it
    // and moves it to the end.
    void register_adapter(Handle adapter);

    // Every adapter's answer, asked in list order and stably sorted by
    // confidence, highest first: equal confidences keep list order.
    std::vector<ProbeResult> probe(std::span<const std::uint8_t> bytes,
                                   const FormatHint& hint) const;

    // Chooses one adapter by the options' hint and returns its result
    // unchanged; no other adapter is tried after it.
    //   Midi, MusicXml  the first adapter matching the hint, without probing;
    //                   Unsupported "no import adapter matches format hint"
    //   Adapter(id)     the first adapter with exactly that id;
    //                   Unsupported "adapter `{id}` is not registered"
    //   Auto            the best probe answer for the same hint;
    //                   Unsupported "unable to detect score format"
    [[nodiscard]] std::expected<ImportResult, IoError> import_score(
        std::span<const std::uint8_t> bytes, const ImportOptions& options) const;

    // The first adapter matching the hint (`Auto` selects "midi"), whether or
    // not it exports; Unsupported "no export adapter matches format hint".
    [[nodiscard]] std::expected<ExportResult, IoError> export_score(
        const score::ScoreDocument& document, const FormatHint& hint) const;

    const std::vector<Handle>& adapters() const { return adapters_; }

  private:
    const IoAdapter* find_matching(const FormatHint& hint) const;
    const IoAdapter* find_id(std::string_view id) const;

    std::vector<Handle> adapters_;
};

}  // namespace velmora::im_export
