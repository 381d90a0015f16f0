#pragma once

// The Export page's preview of the stem file names a draft template gives
// the voices of a document (`stem_preview`). Pure: no ImGui call.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/score/document.hpp"
#include "velmora/stem_export/stem_name.hpp"
#include "velmora/stem_export/stem_template_error.hpp"

namespace velmora::shell {

// The default template "Reset template" puts back.
inline constexpr std::string_view kDefaultStemTemplate = "{{project}} - {{channel}}.wav";

// The channels that get a stem: the active channel and every note's channel,
// ascending, each once.
[[nodiscard]] std::vector<score::MidiChannel> used_channels(const score::ScoreDocument& document);

// The file names `draft` gives the used channels, in their order, named
// after their casts (the first cast for a channel past the end of the list),
// through stem_export::name_stems: its first error, a duplicate among them.
[[nodiscard]] std::expected<std::vector<stem_export::StemName>, stem_export::StemTemplateError>
stem_preview(std::string_view draft, const score::ScoreDocument& document,
             std::string_view project_name);

}  // namespace velmora::shell
