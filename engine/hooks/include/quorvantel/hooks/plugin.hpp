#pragma once

// The post-pitch hook interface: after the pitch model has predicted a
// phrase's F0, each hook of the chain may rewrite frames in place.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvantel/error/error.hpp"
#include "quorvantel/score/acoustic.hpp"
#include "quorvantel/score/label.hpp"
#include "velmora/json/value.hpp"

namespace quorvantel::hooks {

// What a hook receives for one phrase. Every field borrows the caller's
// memory for the call. L is the number of labels, N the number of F0 frames
// (the size of the F0 span passed beside the context). An absent optional
// span differs from an empty one.
struct PostPitchContext {
    std::span<const score::Label> labels;     // L acoustic labels of the phrase
    std::span<const float> score_f0;          // note frequency in Hz per label, L entries
    std::span<const std::int64_t> alignment;  // 1-based label number per frame, N entries
    // Score F0 in Hz per frame, N entries; no caller fills it today.
    std::optional<std::span<const float>> frame_score_f0;
    // The acoustic rows, one per label; present for a structured score.
    std::optional<std::span<const score::AcousticRow>> rows;
    // Per frame, the authored note id of the row under it or null; present
    // for a structured score (`Score::authored_frame_notes`).
    std::optional<std::span<const std::string* const>> frame_notes;
};

// A post-pitch hook. Hooks hold only their settings, fixed when the chain is
// resolved, and keep no state between calls: `post_pitch` may run on any
// thread, several at once.
class Plugin {
  public:
    virtual ~Plugin();

    // Stable identifier: sorts the chain, keys the cache, names log lines.
    virtual std::string_view id() const = 0;
    virtual std::string_view version() const { return "1.0.0"; }
    // Position in the chain, ascending.
    virtual std::int32_t order() const = 0;
    virtual std::string_view name() const { return id(); }
    // Static text, valid for the life of the program.
    virtual std::string_view kind() const { return "native"; }
    // One-line summary for logs and reports.
    virtual std::string configuration() const = 0;
    // Everything that changes the hook's output (keys in byte order); hashed
    // into the post-pitch cache key.
    virtual velmora::json::Object cache_config() const = 0;
    // Rewrites frames of `f0` in place and answers how many it changed. Every
    // failure is `InvalidTiming`, found before the first frame is written.
    virtual std::expected<std::uint64_t, error::Error> post_pitch(const PostPitchContext& context,
                                                                  std::span<float> f0) const = 0;

  protected:
    Plugin() = default;
    Plugin(const Plugin&) = default;
    Plugin& operator=(const Plugin&) = default;
};

}  // namespace quorvantel::hooks
