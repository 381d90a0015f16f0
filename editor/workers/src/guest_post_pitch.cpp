/*
 * Runs the guest plugin layers of a voice over its F0 curve after pitch selection, and makes the
 * cache keys and provenance text for the result. The layers are resolved from the plugin registry;
 * phone times, engine rows and labels are then joined into one per-phone and per-frame context,
 * whose view is passed to the layers with the curve. Phones, rows and labels are matched by index,
 * so the three lists must have equal length.
 */
#include "velmora/workers/jobs/guest_post_pitch.hpp"

#include <cmath>
#include <cstddef>

#include "quorvantel/score/frames.hpp"
#include "velmora/json/write.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/plugins/store/plugin_registry.hpp"
#include "velmora/store/render_cache.hpp"

namespace velmora::workers::jobs {

namespace {

constexpr std::uint32_t kFrameMs = 10;
constexpr double kSecondsPer100ns = 1e-7;

bool is_blank(std::string_view line) {
    return line.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

// The white-space separated fields of a line.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (true) {
        at = line.find_first_not_of(" \t\r\n\v\f", at);
        if (at == std::string_view::npos) {
            return fields;
        }
        const std::size_t end = std::min(line.find_first_of(" \t\r\n\v\f", at), line.size());
        fields.push_back(line.substr(at, end - at));
        at = end;
    }
}

}  // namespace

plugins::host::PostPitchView GuestContext::view() const {
    return plugins::host::PostPitchView{
        .score_f0 = score_f0,
        .alignment = alignment,
        .labels = phones,
        .note_ids = note_ids,
        .frame_ms = kFrameMs,
        .preserves_unvoiced = true,
    };
}

// Equal temperament with note 69 at 440 Hz: 81 gives 880 and 60 about 261.6. The power is taken in
// double and narrowed at the end.
float note_hz(std::uint8_t midi) {
    return static_cast<float>(440.0 * std::pow(2.0, (static_cast<double>(midi) - 69.0) / 12.0));
}

// Drops the first two fields of each line and joins the rest with single spaces: "0 500000 a b"
// gives "a b". Blank lines are skipped, but a line with fewer than three fields still adds an
// empty label, which keeps the labels in step with the phones.
std::vector<std::string> guest_labels(std::string_view timing_text) {
    std::vector<std::string> labels;
    while (!timing_text.empty()) {
        const std::size_t end = timing_text.find('\n');
        std::string_view line = timing_text.substr(0, end);
        timing_text =
            end == std::string_view::npos ? std::string_view{} : timing_text.substr(end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (is_blank(line)) {
            continue;
        }
        const std::vector<std::string_view> fields = fields_of(line);
        std::string label;
        for (std::size_t i = 2; i < fields.size(); ++i) {
            if (i > 2) {
                label += ' ';
            }
            label += fields[i];
        }
        labels.push_back(std::move(label));
    }
    return labels;
}

// Gives nothing when there are no frames or phones, when the list lengths differ, or when the
// phones cannot be spread over exactly frame_count frames.
std::optional<GuestContext> build_guest_context(std::span<const PhoneTime> phone_times,
                                                std::span<const language::EngineRow> rows,
                                                std::span<const std::string> labels,
                                                std::uint64_t frame_count) {
    const std::size_t n = phone_times.size();
    if (frame_count == 0 || n == 0 || rows.size() != n || labels.size() != n) {
        return std::nullopt;
    }
    std::vector<float> durations;
    durations.reserve(n);
    for (const auto& [start, end] : phone_times) {
        // Times are in units of 100 ns, so a span of 500000 becomes 0.05 s, or five frames of 10
        // ms. The subtraction comes before the narrowing to float, which would otherwise lose
        // precision late in a song.
        durations.push_back(
            static_cast<float>(static_cast<double>(end - start) * kSecondsPer100ns));
    }
    auto alignment = quorvantel::score::frame_alignment(durations, frame_count);
    if (!alignment || alignment->size() != frame_count) {
        return std::nullopt;
    }
    GuestContext context;
    context.phones.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const language::EngineRow& row = rows[i];
        context.phones.push_back(GuestPhone{
            .phone = row.phoneme,
            .note_hz = row.midi.has_value() ? note_hz(*row.midi) : 0.0F,
            .start_100ns = phone_times[i].first,
            .end_100ns = phone_times[i].second,
            .full_context =
                labels[i].empty() ? std::nullopt : std::optional<std::string>(labels[i]),
        });
    }
    context.alignment = std::move(*alignment);
    context.score_f0.reserve(context.alignment.size());
    context.note_ids.reserve(context.alignment.size());
    for (const std::int64_t a : context.alignment) {
        // Alignment entries count phones from 1, so 1 means phones[0]. Anything outside 1 to n
        // gets 0 Hz and no note id, which keeps both lists at one entry per frame.
        const bool has_phone = a >= 1 && static_cast<std::uint64_t>(a - 1) < n;
        if (has_phone) {
            const auto p = static_cast<std::size_t>(a - 1);
            context.score_f0.push_back(context.phones[p].note_hz);
            context.note_ids.push_back(rows[p].note_id);
        } else {
            context.score_f0.push_back(0.0F);
            context.note_ids.emplace_back(std::nullopt);
        }
    }
    return context;
}

std::vector<plugins::host::GuestLayer> resolve_guest_layers(
    const track::VocalTrackDefinition& definition) {
    const paths::AppPaths app = paths::AppPaths::discover();
    // The registry is read anew on every call; only the describe answers of
    // packages whose bytes did not change are kept, for the whole process.
    static plugins::store::DescribeMemo describe_memo;
    plugins::store::LoadOptions options;
    options.describe_memo = &describe_memo;
    const plugins::store::PluginRegistry registry =
        plugins::store::load_registry(app.plugins_dir(), options);
    return plugins::host::resolve_layers(registry.records, definition);
}

// No layers, or no context that fits, counts as success and leaves f0 as it was. An error can come
// only from running the layers.
std::expected<void, std::string> apply_guest_post_pitch(
    const track::VocalTrackDefinition& definition, std::span<const PhoneTime> phone_times,
    std::span<const std::string> labels, std::span<const language::EngineRow> rows,
    std::span<float> f0) {
    const std::vector<plugins::host::GuestLayer> layers = resolve_guest_layers(definition);
    if (layers.empty()) {
        return {};
    }
    // The curve's own length sets the frame count, so the alignment matches it frame by frame.
    const std::optional<GuestContext> context =
        build_guest_context(phone_times, rows, labels, f0.size());
    if (!context.has_value()) {
        return {};
    }
    return plugins::host::run_post_pitch(layers, context->view(), f0);
}

// Covers each layer's package id, source, files and parameters in chain order, so reordering the
// layers changes the text that is digested. Sources and files enter as digests, which keeps that
// text short.
std::string guest_fx_cache_key(std::span<const plugins::host::GuestLayer> layers) {
    std::string joined;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const plugins::host::GuestLayer& layer = layers[i];
        if (i > 0) {
            joined += '|';
        }
        joined += layer.package_id;
        joined += store::content_cache_key("guest_entry", layer.source);
        bool first = true;
        for (const auto& [name, bytes] : layer.files) {
            if (!first) {
                joined += ',';
            }
            first = false;
            // A file with null bytes is keyed as empty content instead of being dereferenced.
            const std::string_view content =
                bytes == nullptr
                    ? std::string_view{}
                    : std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            joined += name;
            joined += ':';
            joined += store::content_cache_key("guest_file", content);
        }
        json::append_compact(joined, json::Value(layer.parameters));
    }
    return store::content_cache_key("guest_fx_chain", joined);
}

// Joins both parts, as in "abc|k1", so a change to either the base take or the plugin chain leads
// to a different key.
std::string guest_f0_cache_key(std::string_view base_id, std::string_view chain_key) {
    std::string content(base_id);
    content += '|';
    content += chain_key;
    return store::content_cache_key("guest_fx", content);
}

// For the id abc the text is (base_selected:"abc",). The id is inserted as it stands, without
// escaping.
std::string guest_f0_provenance(std::string_view base_id) {
    std::string text = "(base_selected:\"";
    text += base_id;
    text += "\",)";
    return text;
}

}  // namespace velmora::workers::jobs
