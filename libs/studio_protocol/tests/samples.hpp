/*
 * Builds byte strings and protocol records for tests, both fixed ones and random ones. The hex,
 * ASCII and concatenation helpers assemble expected or raw bytes, and the reverse helper prints
 * bytes as text. The fixed builders fill in constant ids, so a test states just the kind and, if
 * it matters, the revision. The generator draws whole records from one seeded random engine: the
 * caller picks the variant by index, and every field then advances that engine. A record therefore
 * depends on the seed and on all draws made before it, so a failure can be replayed from the seed
 * with the same order of calls.
 */
#pragma once

// Hex helpers and sample records shared by the record tests.

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include "velmora/studio/codec.hpp"
#include "velmora/studio/constants.hpp"
#include "velmora/studio/records.hpp"

namespace velmora::studio::samples {

// "00 0a ff" -> {0x00, 0x0a, 0xff}; spaces are ignored.
inline Bytes hex(std::string_view text) {
    Bytes out;
    // The first digit of a pair waits here, and -1 means none is waiting. For "ff" the first f
    // stores 15 and the second pushes 15 * 16 + 15 = 255.
    int high = -1;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            // Any character that is not a hex digit is skipped without clearing a waiting digit,
            // so "0 a" still gives 0x0a.
            continue;
        }
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    // A digit left without a partner is dropped with no error: "0a f" gives just {0x0a}.
    return out;
}

// Copies the bytes as they are; nothing checks that they are ASCII, so UTF-8 text passes through
// byte by byte.
inline Bytes ascii(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Each byte becomes two lowercase digits and a space, the last one included, so {0x0a, 0xff} gives
// "0a ff ". hex() turns the result back into the same bytes.
inline std::string to_hex(const Bytes& bytes) {
    std::string out;
    // Exactly two digits, the space and the terminating null; a longer format needs a larger
    // buffer, or snprintf cuts it short.
    char cell[4];
    for (auto b : bytes) {
        std::snprintf(cell, sizeof cell, "%02x ", b);
        out += cell;
    }
    return out;
}

inline Request request(RequestKind kind, std::uint64_t revision = 0) {
    return Request{.protocol = std::string(protocol_tag),
                   .request_id = "request-1",
                   .job_id = "job-1",
                   .revision = revision,
                   .kind = std::move(kind)};
}

// The event is made as an answer to a Shutdown request from request(), whatever the event's own
// kind is.
inline Event event(EventKind kind, std::uint64_t revision = 0) {
    return Event::for_request(request(RequestKind::Shutdown{}, revision), std::move(kind));
}

// Random records of every variant, for round trips and mutation. Floats are
// finite so that records compare equal after a round trip.
class RecordGenerator {
  public:
    explicit RecordGenerator(std::uint64_t seed) : rng_(seed) {}

    // The protocol field is random text too, not protocol_tag as in request(). Braced initializers
    // run left to right, so reordering these fields changes what a given seed produces.
    Request request_of_kind(std::size_t index) {
        return Request{.protocol = text(),
                       .request_id = text(),
                       .job_id = text(),
                       .revision = u64(),
                       .kind = request_kind(index)};
    }

    Event event_of_kind(std::size_t index) {
        return Event{.protocol = text(),
                     .request_id = text(),
                     .job_id = text(),
                     .revision = u64(),
                     .kind = event_kind(index)};
    }

    std::uint64_t u64() { return rng_(); }
    // Gives 0 to n - 1, so n must not be zero. below(5) as a length means zero to four items.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }

  private:
    std::uint32_t u32() { return static_cast<std::uint32_t>(rng_()); }
    bool boolean() { return (rng_() & 1) != 0; }

    std::string text() {
        // Pieces are appended whole, so a multi-byte character is never split. The empty piece
        // means the result can be empty even when count is not zero.
        static constexpr std::string_view pieces[] = {"",   "a", "track-1", "ệ",
                                                      "音", "🎤", " ",       "\n"};
        std::string out;
        const std::size_t count = below(5);
        for (std::size_t i = 0; i < count; ++i) {
            out += pieces[below(std::size(pieces))];
        }
        return out;
    }
    // Since text() may be empty, both an absent value and a present empty string occur, and a
    // round trip has to keep them apart.
    std::optional<std::string> optional_text() {
        if (boolean()) {
            return text();
        }
        return std::nullopt;
    }
    double f64() { return std::uniform_real_distribution<double>(-1e6, 1e6)(rng_); }
    std::optional<double> optional_f64() {
        if (boolean()) {
            return f64();
        }
        return std::nullopt;
    }
    // Casts a number from 0 to count - 1 without a check, so count must follow the enum: too small
    // leaves the last values untested, too large yields values with no name.
    template <class E>
    E pick(std::size_t count) {
        return static_cast<E>(below(count));
    }
    Stage stage() { return pick<Stage>(8); }
    std::vector<ModelSection> sections() {
        std::vector<ModelSection> out(below(5));
        for (auto& s : out) {
            s = pick<ModelSection>(4);
        }
        return out;
    }
    std::vector<ModelLoadRequest> load_models() {
        std::vector<ModelLoadRequest> out(below(4));
        for (auto& m : out) {
            m = {text(), optional_text()};
        }
        return out;
    }
    std::vector<ModelSectionsRequest> section_models() {
        std::vector<ModelSectionsRequest> out(below(4));
        for (auto& m : out) {
            m = {text(), optional_text(), sections()};
        }
        return out;
    }
    ControlValue control_value() {
        switch (below(4)) {
            case 0:
                return ControlValue::Boolean{boolean()};
            case 1:
                // The cast wraps, so half of the 64-bit range comes out negative; the largest
                // unsigned value becomes -1.
                return ControlValue::Integer{static_cast<std::int64_t>(u64())};
            case 2:
                return ControlValue::Number{f64()};
            default:
                return ControlValue::String{text()};
        }
    }
    std::vector<CapabilityDescriptor> capabilities() {
        std::vector<CapabilityDescriptor> out(below(4));
        for (auto& c : out) {
            // The fields are drawn independently: the first optional number may exceed the second,
            // and the value's variant need not fit the control type. Such records suit encoding
            // tests, not checks of meaning.
            c = {text(),         pick<ControlType>(5), optional_f64(),
                 optional_f64(), control_value(),      pick<CacheScope>(5)};
        }
        return out;
    }

    RequestKind request_kind(std::size_t index) {
        switch (index) {
            case 0:
                return RequestKind::Handshake{text(), text()};
            case 1:
                return RequestKind::EnsureStage{text(), stage()};
            case 2:
                return RequestKind::PreviewTimingPitch{text(), text(), boolean()};
            case 3:
                return RequestKind::RegenerateF0{text(), u64(), u32()};
            case 4:
                return RequestKind::DescribeArtifact{text()};
            case 5:
                return RequestKind::ModelLoad{load_models()};
            case 6:
                return RequestKind::ModelKeepAlive{load_models()};
            case 7:
                return RequestKind::ExportMix{text()};
            case 8:
                return RequestKind::CancelJob{text()};
            case 9:
                return RequestKind::Shutdown{};
            case 10:
                return RequestKind::ModelSectionsLoad{section_models()};
            case 11: {
                std::vector<ModelSectionsUnloadRequest> models(below(4));
                for (auto& m : models) {
                    m = {text(), sections()};
                }
                return RequestKind::ModelSectionsUnload{models};
            }
            case 12:
                return RequestKind::ModelSectionsKeepAlive{section_models()};
            // Index 13 lands here, and so does any larger index, without an error.
            default: {
                std::vector<std::string> tracks(below(4));
                for (auto& t : tracks) {
                    t = text();
                }
                return RequestKind::EnsureStems{tracks};
            }
        }
    }

    EventKind event_kind(std::size_t index) {
        switch (index) {
            case 0:
                return EventKind::Accepted{};
            case 1:
                return EventKind::HandshakeReady{text(), capabilities()};
            case 2:
                return EventKind::Cache{boolean(), text(), stage(), text()};
            case 3:
                return EventKind::SingerLoading{text()};
            case 4:
                return EventKind::TrackProgress{text(), u64(), u64()};
            case 5:
                return EventKind::StageProgress{text(), stage(),
                                                std::uniform_real_distribution<float>(0, 1)(rng_)};
            case 6:
                // The counters are unrelated random numbers over the full 64-bit range, so none is
                // bounded by another.
                return EventKind::PhraseProgress{text(), stage(), u64(), u64(),
                                                 u64(),  u64(),   u64()};
            case 7:
                return EventKind::ArtifactReady{text(), stage(), text(), boolean()};
            case 8:
                return EventKind::ArtifactDescription{text(), text(), stage(), text(), text()};
            case 9: {
                std::vector<std::string> keys(below(4));
                for (auto& k : keys) {
                    k = text();
                }
                return EventKind::ModelKeepAlive{keys};
            }
            case 10:
                return EventKind::Completed{optional_text()};
            case 11:
                return EventKind::Failed{pick<FailureCode>(8), text(), boolean()};
            case 12:
                return EventKind::ModelSectionState{text(), pick<ModelSection>(4),
                                                    pick<ModelSectionLifecycleState>(5)};
            // Reached by index 13 and by anything above it, as in request_kind().
            default:
                return EventKind::InferenceMetric{
                    text(), text(), pick<InferenceProcess>(4), u64(), u64(), u64(), u64()};
        }
    }

    std::mt19937_64 rng_;
};

// Cases 0 to 12 plus the default make 14 in each switch. A new variant needs its own case and a
// higher count here, or loops up to the count miss it.
inline constexpr std::size_t request_kind_count = 14;
inline constexpr std::size_t event_kind_count = 14;

}  // namespace velmora::studio::samples
