#pragma once

// The hooks unit: the post-pitch hook chain (this header) and the one record of a voice's
// post-pitch settings (`PostPitchConfig`, post_pitch_config.hpp, built by `from_definition` or by
// the command line; `PostPitchRun` with its parsed expression plan).
//
// The post-pitch hook chain: resolved from a voice's pitch settings, run over
// one phrase's F0 with a report per hook, and keyed for the render cache.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/hooks/plugin.hpp"
#include "quorvantel/hooks/settings.hpp"
#include "velmora/json/value.hpp"

namespace velmora::track {
struct VocalTrackDefinition;
}

namespace quorvantel::hooks {

// The log target of every line of the chain.
inline constexpr std::string_view kLogTarget = "quorvantel::hooks";

// What one hook of a run did.
struct PluginReport {
    std::string id;
    std::string_view kind;  // static text
    std::string name;
    std::int32_t order = 0;
    std::string version;
    std::string configuration;
    std::uint64_t affected_frames = 0;
    double elapsed_ms = 0.0;  // wall time of the hook's call

    bool operator==(const PluginReport&) const = default;
};

// An ordered chain of built-in hooks, fixed once resolved. A chain lives for
// one phrase or for one cache-key computation.
class PluginRuntime {
  public:
    // Validates the settings and builds the hooks they ask for, sorted by
    // (order, id bytes), stably. Logs the layers it cannot run and the
    // resolved chain. Fails with `InvalidTiming` on the first bad setting.
    static std::expected<PluginRuntime, error::Error> resolve(const PostPitchSettings& settings);

    // A chain of hooks made elsewhere, sorted as resolve sorts them; nothing
    // is validated or logged.
    static PluginRuntime from_plugins(std::vector<std::unique_ptr<Plugin>> plugins);

    // Runs every hook over `f0` in chain order, logging each call. On a
    // hook's failure the error is returned and the frames keep what the
    // earlier hooks wrote.
    std::expected<std::vector<PluginReport>, error::Error> run_post_pitch(
        const PostPitchContext& context, std::span<float> f0) const;

    std::span<const std::unique_ptr<Plugin>> plugins() const { return plugins_; }

    // The chain's cache fragments, one per hook ("id@version:blake3-hex"),
    // joined by "|"; "" for no hooks.
    std::string cache_key() const;

  private:
    explicit PluginRuntime(std::vector<std::unique_ptr<Plugin>> plugins)
        : plugins_(std::move(plugins)) {}

    std::vector<std::unique_ptr<Plugin>> plugins_;
};

// Orders hooks by `order`, then `id` bytes (a prefix first); hooks with
// equal keys keep their order.
void sort_chain(std::vector<std::unique_ptr<Plugin>>& chain);

// One-line text of a hook's parameters for logs: "key=value" joined by ", "
// in key order ("{}" for none); long values are cut after 45 bytes with "…".
std::string compact_params(const velmora::json::Object& params);

// The post-pitch part of a stage cache key for a track definition: the
// fragments, joined by "|", of the chain resolved from
// `PostPitchConfig::from_definition` (values kept as written), the chain the
// render runs. An expression text that does not parse is left out; settings
// that do not resolve give "". Both programs compute this text from the same
// definition.
std::string post_pitch_cache_key_from_definition(const velmora::track::VocalTrackDefinition& def);

// Whether the definition's pitch settings can render: its expression text
// (when present and not empty) parses, and the settings of
// `PostPitchConfig::from_definition` (values kept as written) resolve. Logs
// nothing. Call it before looking up a key of
// `post_pitch_cache_key_from_definition`, which keys such a definition as if
// the bad parts were absent.
std::expected<void, error::Error> check_post_pitch_definition(
    const velmora::track::VocalTrackDefinition& def);

}  // namespace quorvantel::hooks
