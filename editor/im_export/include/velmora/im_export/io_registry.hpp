#pragma once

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
