/*
 * Turns frame timings, queue snapshots and a focus id into the short texts of the developer tools,
 * and computes the next debug progress step. Nothing here draws or changes its inputs; an absent
 * line is returned as nullopt so the caller can leave out its row.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "velmora/shell/dev_tools.hpp"

namespace velmora::shell {

namespace dev_tools {

std::optional<std::string> timing_line(const FrameMsStats& stats) {
    const std::optional<float> last = stats.last();
    if (!last) {
        return std::nullopt;
    }
    const std::optional<FrameMsSummary> s = stats.summary();
    // There can be a last frame without a summary; the line then shows only that frame's time.
    if (!s) {
        return fmt::format("ImGui {:.2f}", *last);
    }
    return fmt::format(
        "ImGui {:.2f} · avg[10s] {:.2f} · p99[10s] {:.2f} · mi[10s] {:.2f} · "
        "ma[10s] {:.2f}",
        *last, s->mean, s->p99, s->min, s->max);
}

std::string cache_text(const IoSnapshot& snapshot) {
    return fmt::format("{}↑ {}↓", snapshot.cache_hits, snapshot.cache_misses);
}

std::string running_text(const IoSnapshot& snapshot) {
    return snapshot.queue.running.value_or("idle");
}

std::optional<std::string> pending_line(const IoSnapshot& snapshot) {
    if (snapshot.queue.waiting.empty() && snapshot.queue.collapsed == 0) {
        return std::nullopt;
    }
    return fmt::format("{} pending · {} collapsed", snapshot.queue.waiting.size(),
                       snapshot.queue.collapsed);
}

std::vector<std::string> waiting_rows(const IoSnapshot& snapshot) {
    std::vector<std::string> rows;
    rows.reserve(snapshot.queue.waiting.size());
    for (std::size_t i = 0; i < snapshot.queue.waiting.size(); ++i) {
        // Numbered from 1, so the first waiting entry reads "1 · ...".
        rows.push_back(fmt::format("{} · {}", i + 1, snapshot.queue.waiting[i]));
    }
    return rows;
}

std::string focus_text(std::optional<std::uint32_t> focused_id) {
    if (!focused_id || *focused_id == 0) {
        return "—";
    }
    // Only the low 16 bits are shown: 0x1234ABCD gives "ABCD", and 0x1000F gives "000F".
    return fmt::format("{:04X}", *focused_id & 0xFFFFU);
}

}  // namespace dev_tools

float step_fraction(const settings::RenderProgress& progress) {
    float v = progress.progress_override.value_or(progress.progress);
    // Clamping does not remove a NaN, since its comparisons are all false, so it is replaced
    // first.
    if (std::isnan(v)) {
        v = 0.0f;
    }
    // Clamped before the step and capped after it: -3 gives 0.1, and 0.95 gives 1.
    return std::min(std::clamp(v, 0.0f, 1.0f) + 0.1f, 1.0f);
}

}  // namespace velmora::shell
