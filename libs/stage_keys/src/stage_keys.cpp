/*
 * Turns a track definition and the keys of its upstream stages into cache keys, by feeding the
 * inputs as NUL-ended texts to one hash. For timing, predicted F0, mel and stem, the functions
 * ending in _source_key work out the engine-score key or T and pass it to the matching _key_over
 * function, which fixes the order of the upstream keys and calls stage_key. stage_key puts the
 * definition's own parts in front and sends the whole list through a PartFeeder. The selected-F0
 * key and the curve key bypass stage_key and hash lists of their own. The string views only
 * borrow, so their texts must live until the hash is finished.
 */
#include "velmora/stage_keys/stage_keys.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "velmora/base/hash.hpp"
#include "velmora/studio/constants.hpp"

namespace velmora::stage_keys {

namespace {

using track::VocalTrackDefinition;

// The provider text a stage runs on; stages without a field of their own use
// the definition's provider.
const std::string& stage_provider(Stage stage, const VocalTrackDefinition& definition) {
    // Stays null for stages without a provider field. The reference returned at the end points
    // into the definition, so the definition must outlive it.
    const std::optional<std::string>* own = nullptr;
    switch (stage) {
        case Stage::Timing:
            own = &definition.timing_provider;
            break;
        case Stage::PredictedF0:
        case Stage::SelectedF0:
            own = &definition.pitch_provider;
            break;
        case Stage::Mel:
            own = &definition.melspec_provider;
            break;
        case Stage::Stem:
            own = &definition.vocoder_provider;
            break;
        case Stage::PhonePlan:
        case Stage::EngineScore:
        case Stage::Mix:
            break;
    }
    // Only an absent field falls back; a provider that is present but empty is returned as the
    // empty text. With provider "cpu" and pitch_provider "cuda", both F0 stages give "cuda", while
    // Stem without a vocoder provider gives "cpu".
    return own != nullptr && own->has_value() ? **own : definition.provider;
}

// Decimal digits of an unsigned number, without sign or leading zeros.
struct Decimal {
    // Twenty digits hold the largest 64-bit value, 18446744073709551615, so to_chars cannot run
    // out of room and its error code needs no check.
    std::array<char, 20> digits{};
    std::size_t size = 0;

    explicit Decimal(std::uint64_t value) {
        const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
        size = static_cast<std::size_t>(result.ptr - digits.data());
    }
    // Borrows from this object, so the Decimal must outlive every use of the view.
    std::string_view view() const { return {digits.data(), size}; }
};

// Feeds NUL-terminated parts to one hasher through a buffer: the hasher
// sees the same bytes in a few large updates instead of two small ones per
// part, which for keys of a dozen short parts is most of the cost.
class PartFeeder {
  public:
    // The NUL keeps part boundaries in the hash: {"a", "bc"} feeds a, NUL, b, c, NUL, while {"ab",
    // "c"} feeds a, b, NUL, c, NUL.
    void add(std::string_view part) {
        append(part);
        // append can leave the buffer exactly full, as a 1024-byte part does in an empty one, so
        // room for the NUL is made first.
        if (used_ == buffer_.size()) {
            flush();
        }
        buffer_[used_++] = '\0';
    }

    // Bytes still pending must reach the hasher before the digest is taken. With no parts added,
    // the flush passes an empty view and the digest is that of empty input.
    std::string finish_hex() {
        flush();
        return hasher_.finish_hex();
    }

  private:
    void append(std::string_view bytes) {
        // Pending bytes go out first, or a long part would overtake them. After the flush a part
        // of up to 1024 bytes fits; a longer one goes straight to the hasher and leaves used_ at
        // 0, ready for its NUL.
        if (bytes.size() > buffer_.size() - used_) {
            flush();
            if (bytes.size() > buffer_.size()) {
                hasher_.update(bytes);
                return;
            }
        }
        std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }

    void flush() {
        hasher_.update(std::string_view(buffer_.data(), used_));
        used_ = 0;
    }

    velmora::base::Blake3Hasher hasher_;
    std::array<char, 1024> buffer_;  // the first used_ bytes are pending
    std::size_t used_ = 0;
};

}  // namespace

std::string hash_parts(std::span<const std::string_view> parts) {
    PartFeeder feeder;
    for (std::string_view part : parts) {
        feeder.add(part);
    }
    return feeder.finish_hex();
}

// Lets callers pass a braced list. The list's array outlives this call, so the span over it stays
// valid.
std::string hash_parts(std::initializer_list<std::string_view> parts) {
    return hash_parts(std::span<const std::string_view>(parts.begin(), parts.size()));
}

std::string_view stage_text(Stage stage) {
    switch (stage) {
        case Stage::PhonePlan:
            return track::stage::kPhonePlan;
        case Stage::EngineScore:
            return track::stage::kEngineScore;
        case Stage::Timing:
            return track::stage::kTiming;
        case Stage::PredictedF0:
            return track::stage::kPredictedF0;
        case Stage::SelectedF0:
            return track::stage::kSelectedF0;
        case Stage::Mel:
            return track::stage::kMel;
        case Stage::Stem:
            return track::stage::kStem;
        case Stage::Mix:
            return track::stage::kMix;
    }
    // Reached only by a value outside the enumerators above, which is then given the mix text.
    return track::stage::kMix;
}

std::string stage_key(Stage stage, const VocalTrackDefinition& definition,
                      std::span<const std::string_view> extra) {
    // Nine parts at most come from the definition.
    std::array<std::string_view, 9> own{};
    // PredictedF0 with both runtime fields fills the array: five parts common to all stages, the
    // rows version, two runtime texts and the seed make nine. One more definition part needs a
    // larger array.
    std::size_t n = 0;
    own[n++] = stage_text(stage);
    own[n++] = velmora::studio::engine_version;
    own[n++] = kEngineRowsLayout;
    const Decimal threads(definition.threads);
    own[n++] = threads.view();
    own[n++] = stage_provider(stage, definition);
    // A new rows version therefore leaves the parts added here for Timing as they are and changes
    // those of the other stages.
    if (stage != Stage::Timing) {
        own[n++] = kAcousticRowsVersion;
    }
    // Presence is tested, not content: an empty runtime_id still adds its NUL and so gives another
    // key than an absent one.
    if (definition.runtime_id.has_value()) {
        own[n++] = *definition.runtime_id;
    }
    if (definition.runtime_version.has_value()) {
        own[n++] = *definition.runtime_version;
    }
    // Declared outside the branch because own keeps a view into it that is read in the loop below.
    const Decimal seed(definition.pitch_seed);
    if (stage == Stage::PredictedF0) {
        own[n++] = seed.view();
    }

    PartFeeder feeder;
    for (std::size_t i = 0; i < n; ++i) {
        feeder.add(own[i]);
    }
    // The upstream keys come last, after a number of own parts that varies with the stage and the
    // runtime fields.
    for (std::string_view part : extra) {
        feeder.add(part);
    }
    return feeder.finish_hex();
}

std::string timing_key_over(const VocalTrackDefinition& definition,
                            std::string_view engine_score_key, std::string_view fingerprint) {
    const std::array<std::string_view, 2> extra{engine_score_key, fingerprint};
    return stage_key(Stage::Timing, definition, extra);
}

std::string predicted_f0_key_over(const VocalTrackDefinition& definition,
                                  std::string_view timing_key, std::string_view fingerprint) {
    const std::array<std::string_view, 2> extra{timing_key, fingerprint};
    return stage_key(Stage::PredictedF0, definition, extra);
}

std::string mel_key_over(const VocalTrackDefinition& definition, std::string_view timing_key,
                         std::string_view selected_key, std::string_view fingerprint) {
    // T already covers the fingerprint, yet it is hashed here again. Leaving it out or moving it
    // would change every mel key and, through it, the stem keys.
    const std::array<std::string_view, 3> extra{timing_key, selected_key, fingerprint};
    return stage_key(Stage::Mel, definition, extra);
}

std::string stem_key_over(const VocalTrackDefinition& definition, std::string_view timing_key,
                          std::string_view selected_key, std::string_view mel_key,
                          std::string_view fingerprint) {
    const std::array<std::string_view, 4> extra{timing_key, selected_key, mel_key, fingerprint};
    return stage_key(Stage::Stem, definition, extra);
}

std::string timing_source_key(const VocalTrackDefinition& definition,
                              std::string_view fingerprint) {
    return timing_key_over(definition, definition.engine_score_cache_key(), fingerprint);
}

std::string predicted_f0_source_key(const VocalTrackDefinition& definition,
                                    std::string_view fingerprint) {
    // The temporary timing key lives until this whole expression ends, by which time the callee
    // has hashed it.
    return predicted_f0_key_over(definition, timing_source_key(definition, fingerprint),
                                 fingerprint);
}

std::string selected_f0_source_key(std::string_view predicted_key,
                                   std::string_view predicted_artifact_id,
                                   std::string_view post_pitch_key) {
    // Threads, provider, runtime and seed are not listed here; they reach this key only through
    // predicted_key.
    return hash_parts({track::stage::kSelectedF0, velmora::studio::engine_version,
                       kPitchSelectionVersion, predicted_key, predicted_artifact_id,
                       post_pitch_key});
}

std::string mel_source_key(const VocalTrackDefinition& definition, std::string_view fingerprint,
                           std::string_view selected_key) {
    return mel_key_over(definition, timing_source_key(definition, fingerprint), selected_key,
                        fingerprint);
}

std::string stem_source_key(const VocalTrackDefinition& definition, std::string_view fingerprint,
                            std::string_view selected_key, std::string_view mel_key) {
    return stem_key_over(definition, timing_source_key(definition, fingerprint), selected_key,
                         mel_key, fingerprint);
}

std::string f32_values_key(std::span<const float> values) {
    velmora::base::Blake3Hasher hasher;
    // Only the name gets a NUL. The values follow as raw bytes with no terminator, so hash_parts
    // would give a different digest.
    hasher.update_nul_terminated(track::stage::kSelectedF0);
    // In memory the floats already are their little-endian bit patterns.
    static_assert(std::endian::native == std::endian::little);
    hasher.update(std::as_bytes(values));
    return hasher.finish_hex();
}

std::string parents_ron(std::span<const std::string_view> parent_ids) {
    std::string out = "(parents:[";
    for (std::size_t i = 0; i < parent_ids.size(); ++i) {
        // Commas stand between ids only, whereas the one after the engine version is always
        // written.
        if (i != 0) {
            out += ',';
        }
        out += '"';
        out += parent_ids[i];
        out += '"';
    }
    out += "],engine_version:\"";
    out += velmora::studio::engine_version;
    out += "\",)";
    return out;
}

std::string parents_ron(std::initializer_list<std::string_view> parent_ids) {
    return parents_ron(std::span<const std::string_view>(parent_ids.begin(), parent_ids.size()));
}

}  // namespace velmora::stage_keys
