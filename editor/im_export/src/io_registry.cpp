/*
 * Holds the registered adapters and routes imports and exports to one of them. An import picks its
 * adapter by the exact id, by the best probe answer for an Auto hint, or by matching any other
 * hint; an export only matches the hint. Adapters stay in registration order, which settles ties.
 * The pointers handed out by the find methods are borrowed from the registry's handles.
 */
#include "velmora/im_export/io_registry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace velmora::im_export {

void IoRegistry::register_adapter(Handle adapter) {
    const std::string_view id = adapter->id();
    // A second adapter with the same id replaces the first and goes to the end of the order. The
    // erase comes before the move below, while `adapter` still holds the object that `id` was read
    // from.
    std::erase_if(adapters_, [id](const Handle& held) { return held->id() == id; });
    adapters_.push_back(std::move(adapter));
}

std::vector<ProbeResult> IoRegistry::probe(std::span<const std::uint8_t> bytes,
                                           const FormatHint& hint) const {
    std::vector<ProbeResult> answers;
    for (const Handle& adapter : adapters_) {
        if (std::optional<ProbeResult> answer = adapter->probe(bytes, hint)) {
            answers.push_back(std::move(*answer));
        }
    }
    // Highest confidence first; the stable sort leaves equal answers in registration order, so the
    // earlier adapter wins a tie.
    std::stable_sort(
        answers.begin(), answers.end(),
        [](const ProbeResult& a, const ProbeResult& b) { return a.confidence > b.confidence; });
    return answers;
}

const IoAdapter* IoRegistry::find_matching(const FormatHint& hint) const {
    for (const Handle& adapter : adapters_) {
        if (matches_hint(adapter->id(), hint)) {
            return adapter.get();
        }
    }
    return nullptr;
}

const IoAdapter* IoRegistry::find_id(std::string_view id) const {
    for (const Handle& adapter : adapters_) {
        if (adapter->id() == id) {
            return adapter.get();
        }
    }
    return nullptr;
}

std::expected<ImportResult, IoError> IoRegistry::import_score(std::span<const std::uint8_t> bytes,
                                                              const ImportOptions& options) const {
    const IoAdapter* chosen = nullptr;
    if (const auto* named = std::get_if<FormatHint::Adapter>(&options.hint)) {
        chosen = find_id(named->id);
        if (chosen == nullptr) {
            return std::unexpected(
                IoError::unsupported(fmt::format("adapter `{}` is not registered", named->id)));
        }
    } else if (std::holds_alternative<FormatHint::Auto>(options.hint)) {
        const std::vector<ProbeResult> answers = probe(bytes, options.hint);
        if (!answers.empty()) {
            // An answer carries an id, not an adapter, so the adapter is looked up again; an id
            // that no adapter holds ends in the error below.
            chosen = find_id(answers.front().id);
        }
        if (chosen == nullptr) {
            return std::unexpected(IoError::unsupported("unable to detect score format"));
        }
    } else {
        chosen = find_matching(options.hint);
        if (chosen == nullptr) {
            return std::unexpected(IoError::unsupported("no import adapter matches format hint"));
        }
    }
    return chosen->import_score(bytes, options);
}

std::expected<ExportResult, IoError> IoRegistry::export_score(const score::ScoreDocument& document,
                                                              const FormatHint& hint) const {
    // Nothing is probed here: an Auto hint falls to the last case of `matches_hint` and so selects
    // "midi".
    const IoAdapter* chosen = find_matching(hint);
    if (chosen == nullptr) {
        return std::unexpected(IoError::unsupported("no export adapter matches format hint"));
    }
    return chosen->export_score(document, hint);
}

}  // namespace velmora::im_export
