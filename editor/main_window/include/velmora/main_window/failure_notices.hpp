#pragma once

// The failures the singer must act on, kept in sight on the status bar in the
// error colour until what they are about succeeds again (`FailureNotices`):
// a failed save or open of the project, a failed export, a failed settings
// save. Each topic keeps its latest failure; preview progress and other
// status texts never replace them. `failure_topic` says which failed job
// kinds hold a topic. Calls no ImGui function.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/workers/job_kind.hpp"

namespace velmora::main_window {

enum class FailureTopic : std::uint8_t {
    Project,   // a save or open; cleared by a saved or opened project
    Export,    // labels, a plugin format, voice stems; cleared by an export or a saved project
    Settings,  // the settings file; cleared by a saved settings file
};

inline constexpr std::size_t failure_topic_count = 3;

class FailureNotices {
  public:
    // `text` becomes the topic's notice, replacing an earlier one.
    void fail(FailureTopic topic, std::string text);
    void clear(FailureTopic topic);
    // A project saved, opened or begun anew ends the project's and the
    // exports' notices.
    void clear_project();

    [[nodiscard]] const std::optional<std::string>& notice(FailureTopic topic) const {
        return texts_[static_cast<std::size_t>(topic)];
    }
    // The notices held, in topic order.
    [[nodiscard]] std::vector<std::string_view> rows() const;

  private:
    std::array<std::optional<std::string>, failure_topic_count> texts_;
};

// Save project and Open project: Project; Export labels, Export plugin
// format and the three phases of a stem export: Export; Save settings:
// Settings; every other kind none.
[[nodiscard]] std::optional<FailureTopic> failure_topic(workers::JobKind kind);

}  // namespace velmora::main_window
