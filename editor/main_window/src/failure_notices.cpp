/*
 * Holds at most one failure text per topic, in slots indexed by the topic's numeric value, and
 * lists the slots that are set. A new failure replaces the older text of its topic. failure_topic
 * tells which topic a job kind belongs to, or that it has none.
 */
#include "velmora/main_window/failure_notices.hpp"

#include <utility>

namespace velmora::main_window {

void FailureNotices::fail(FailureTopic topic, std::string text) {
    texts_[static_cast<std::size_t>(topic)] = std::move(text);
}

void FailureNotices::clear(FailureTopic topic) {
    texts_[static_cast<std::size_t>(topic)].reset();
}

// The Settings slot is left alone, so a failed settings save stays listed.
void FailureNotices::clear_project() {
    clear(FailureTopic::Project);
    clear(FailureTopic::Export);
}

// The views point into texts_, so they must not be kept across a later fail or clear. Rows follow
// slot order, not the order in which failures happened.
std::vector<std::string_view> FailureNotices::rows() const {
    std::vector<std::string_view> out;
    for (const std::optional<std::string>& text : texts_) {
        if (text) {
            out.emplace_back(*text);
        }
    }
    return out;
}

std::optional<FailureTopic> failure_topic(workers::JobKind kind) {
    using workers::JobKind;
    switch (kind) {
        case JobKind::SaveProject:
        case JobKind::OpenProject:
        case JobKind::CompactProject:
            return FailureTopic::Project;
        case JobKind::ExportLabels:
        case JobKind::ExportPluginFormat:
        case JobKind::PrepareStemExport:
        case JobKind::RenderStemExport:
        case JobKind::WriteStemExport:
            return FailureTopic::Export;
        case JobKind::SaveSettings:
            return FailureTopic::Settings;
        default:
            return std::nullopt;
    }
}

}  // namespace velmora::main_window
