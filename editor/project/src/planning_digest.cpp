/*
 * Computes the text keys under which modules and planned voices are remembered, by feeding their
 * fields one after another into a single hash. A small builder frames each field, and the three
 * digest functions differ in their tag and in what they feed it. The order of the fields is part
 * of the result, so reordering the calls changes each digest just as a new field would.
 */
#include "planning_digest.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "velmora/base/hash.hpp"
#include "velmora/json/write.hpp"

namespace velmora::project {

namespace {

// Bumped whenever what a digest covers changes.
constexpr std::string_view kModuleTag = "velmora.project.module_identity/1";
constexpr std::string_view kPlanningTag = "velmora.project.planning_digest/1";
// The tag is hashed as the first part, so two kinds of digest differ even when the parts after it
// are the same.
constexpr std::string_view kResolvedTag = "velmora.project.resolved_identity/1";

// Builds one digest from a chain of calls. Each method ends in add(), so nothing reaches the
// hasher without its length in front.
class Parts {
  public:
    explicit Parts(std::string_view tag) { add(tag); }

    // The length keeps neighbours apart: "ab" then "c" hashes "2:ab1:c", while "a" then "bc"
    // hashes "1:a2:bc". Without it both would hash "abc".
    Parts& add(std::string_view bytes) {
        hasher_.update(fmt::format("{}:", bytes.size()));
        hasher_.update(bytes);
        return *this;
    }
    Parts& add(std::span<const std::uint8_t> bytes) {
        return add(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    Parts& number(std::uint64_t value) { return add(fmt::format("{}", value)); }
    Parts& flag(bool value) { return add(value ? "1" : "0"); }
    // The flag separates no value, hashed as "1:0", from an empty string, hashed as "1:1" and then
    // "0:".
    Parts& optional(const std::optional<std::string>& value) {
        flag(value.has_value());
        return value ? add(*value) : *this;
    }
    Parts& manifest(const language::LanguageManifest& manifest) {
        // Every field, by a binding that stops compiling when one is added.
        const auto& [protocol, module_id, module_version, source_sha256, bundle_hash, routes] =
            manifest;
        add(protocol).add(module_id).add(module_version).add(source_sha256).add(bundle_hash);
        // The count marks where the list ends, so a last route cannot pass for the first part that
        // follows the manifest. The other lists here are counted for the same reason.
        number(routes.size());
        for (const std::string& route : routes) {
            add(route);
        }
        return *this;
    }
    Parts& files(const plugins::files::GuestFiles& files) {
        number(files.size());
        for (const auto& [name, bytes] : files) {
            // A null pointer and an empty file stay different: the first adds flag 0 and no bytes,
            // the second flag 1 and a part of length 0.
            add(name).flag(bytes != nullptr);
            if (bytes) {
                add(std::span<const std::uint8_t>(*bytes));
            }
        }
        return *this;
    }
    Parts& parameters(const plugin::PluginConfig& parameters) {
        number(parameters.size());
        for (const auto& [key, value] : parameters) {
            // Values are hashed as their compact JSON, so a string "1" and a number 1, written
            // with and without quotes, differ.
            add(key).add(json::to_compact(value));
        }
        return *this;
    }

    std::string finish() const { return hasher_.finish_hex(); }

  private:
    base::Blake3Hasher hasher_;
};

}  // namespace

std::string module_identity(const surface::SorvaneNozzle& nozzle) {
    // Every field, by a binding that stops compiling when one is added.
    const auto& [source, manifest, entry_path, languages, plugin_id, call_timeout, files,
                 parameters, memory_limit] = nozzle;
    Parts parts(kModuleTag);
    parts.add(source).manifest(manifest).add(entry_path).number(languages.size());
    for (const score::LanguageId& language : languages) {
        parts.add(language.text);
    }
    parts.add(plugin_id)
        .number(static_cast<std::uint64_t>(call_timeout.count()))
        .number(memory_limit)
        .parameters(parameters)
        .files(files);
    return parts.finish();
}

std::string resolved_identity(const surface::ResolvedPlugin& resolved) {
    // Every field, by a binding that stops compiling when one is added.
    const auto& [source, manifest, entry_path, plugin_id, files] = resolved;
    Parts parts(kResolvedTag);
    parts.add(source)
        .manifest(manifest)
        .add(entry_path)
        .add(plugin_id)
        .files(files)
        .number(static_cast<std::uint64_t>(surface::nozzle_call_timeout.count()))
        .number(surface::nozzle_memory_limit);
    return parts.finish();
}

// Without a digest prepare_voice plans the voice afresh and keeps nothing, so a failure here costs
// time but is not reported.
std::optional<std::string> planning_digest(const VoiceInputs& inputs,
                                           const VocalRenderSettings& settings) {
    ron::Result<std::string> channel_text = inputs.channel_doc.to_ron_string();
    if (!channel_text) {
        return std::nullopt;
    }
    Parts parts(kPlanningTag);
    // The inputs are listed by hand, with no binding to catch a new field: one that affects
    // planning must be added here, or the memo would return a voice planned from its old value. Of
    // the nozzle itself just the parameters are read; its script, manifest and files count through
    // module_identity, which has to match it.
    parts.number(inputs.channel.value)
        .add(inputs.track_id)
        .add(*channel_text)
        .add(inputs.module_identity)
        .parameters(inputs.nozzle.parameters)
        .add(inputs.model_folder.string())
        .optional(inputs.metadata.model_id)
        .optional(inputs.metadata.model_version)
        .number(inputs.layers.size());
    // The order of the layers counts: the same two layers swapped give another digest.
    for (const track::PluginLayer& layer : inputs.layers) {
        parts.add(layer.package_id).flag(layer.enabled);
    }
    // Every field, by a binding that stops compiling when one is added.
    const auto& [timing, pitch, melspec, vocoder, runtime_id, runtime_version, threads,
                 diagnostics] = settings;
    parts.add(timing)
        .add(pitch)
        .add(melspec)
        .add(vocoder)
        .optional(runtime_id)
        .optional(runtime_version)
        .number(threads)
        .flag(diagnostics);
    return parts.finish();
}

}  // namespace velmora::project
