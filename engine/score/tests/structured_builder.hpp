#pragma once

// Builds engine scores, phone plans and authored tracks for the structured
// score tests. Times are in milliseconds: the track runs at 100 bpm with
// 600 ticks per quarter, so one tick is one millisecond (10,000 units).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quorvantel/score/acoustic.hpp"
#include "quorvantel/score/phone_table.hpp"
#include "quorvantel/score/score.hpp"

namespace score_test {

namespace lang = velmora::language;
namespace qs = quorvantel::score;

constexpr std::int64_t kMs = 10'000;

// The context groups in label order, p then a to j.
inline constexpr std::array<std::vector<std::string> lang::ContextGroups::*, 11> kGroups{
    &lang::ContextGroups::p, &lang::ContextGroups::a, &lang::ContextGroups::b,
    &lang::ContextGroups::c, &lang::ContextGroups::d, &lang::ContextGroups::e,
    &lang::ContextGroups::f, &lang::ContextGroups::g, &lang::ContextGroups::h,
    &lang::ContextGroups::i, &lang::ContextGroups::j,
};

struct Builder {
    lang::EngineScore engine;
    lang::PhonePlan plan;
    lang::AuthoredTrack track;

    Builder() {
        engine.kind = "vudazide_sinsy_v1";
        engine.protocol = "velmora.language/v2";
        engine.track_id = "voice-1";
        plan.protocol = "velmora.language/v2";
        plan.track_schema = "velmora.track/v2";
        plan.track_id = "voice-1";
        track.schema = "velmora.track/v2";
        track.track_id = "voice-1";
        track.ppq = 600;
        track.tempo_map = {{0, 100.0}};
    }

    Builder& note(std::string id, std::uint32_t start_ms, std::uint32_t end_ms, std::uint8_t pitch,
                  std::vector<std::string> slurs = {},
                  std::optional<std::string> lyric = std::nullopt) {
        lang::AuthoredNote n;
        n.id = std::move(id);
        n.start_tick = start_ms;
        n.end_tick = end_ms;
        n.pitch = pitch;
        n.slurs = std::move(slurs);
        n.lyric = std::move(lyric);
        track.notes.push_back(std::move(n));
        return *this;
    }

    Builder& phone(std::string id, std::string owner, std::vector<std::string> source_notes = {},
                   lang::PhoneRole role = lang::PhoneRole::Anchor, std::int32_t tone = 0) {
        lang::PlannedPhone p;
        p.id = std::move(id);
        p.owner_id = std::move(owner);
        p.source_note_ids = std::move(source_notes);
        p.role = role;
        p.tone = tone;
        plan.phones.push_back(std::move(p));
        return *this;
    }

    // A row in 100 ns units; its phoneme's E note is `note_name`.
    Builder& row_ticks(std::string source_phone, std::string phoneme, std::int64_t start,
                       std::int64_t end, std::optional<std::string> note_id = std::nullopt,
                       std::string note_name = "C4") {
        lang::EngineRow r;
        r.row_id = "r" + std::to_string(engine.rows.size() + 1);
        r.source_phone_id = std::move(source_phone);
        r.phoneme = std::move(phoneme);
        r.start_100ns = start;
        r.end_100ns = end;
        r.note_id = std::move(note_id);
        r.contexts.p = {r.phoneme};
        r.contexts.e = {std::move(note_name)};
        engine.rows.push_back(std::move(r));
        return *this;
    }

    Builder& row(std::string source_phone, std::string phoneme, std::int64_t start_ms,
                 std::int64_t end_ms, std::optional<std::string> note_id = std::nullopt) {
        return row_ticks(std::move(source_phone), std::move(phoneme), start_ms * kMs, end_ms * kMs,
                         std::move(note_id));
    }

    // Makes the three records valid for from_structured: every context group
    // full ("xx" values; p4 the row's phoneme, e1 its note name), segment
    // indexes counted per source phone, each plan phone taking its rows'
    // phoneme and times and each row naming the phone's owner, as a note when
    // an authored note has that id and as a gap otherwise.
    Builder& complete() {
        std::map<std::string, std::uint32_t> segments;
        for (auto& r : engine.rows) {
            r.segment_index = segments[r.source_phone_id]++;
            const std::string note_name = r.contexts.e.empty() ? "xx" : r.contexts.e.front();
            for (std::size_t g = 0; g < kGroups.size(); ++g) {
                r.contexts.*kGroups[g] =
                    std::vector<std::string>(lang::kContextGroupSizes[g], "xx");
            }
            r.contexts.p[3] = r.phoneme;
            r.contexts.e[0] = note_name;
        }
        for (auto& p : plan.phones) {
            const bool of_note = std::ranges::any_of(
                track.notes, [&](const lang::AuthoredNote& n) { return n.id == p.owner_id; });
            p.owner_kind = of_note ? lang::PhoneOwnerKind::Note : lang::PhoneOwnerKind::Gap;
            p.weight = 1.0;
            bool first = true;
            for (auto& r : engine.rows) {
                if (r.source_phone_id != p.id) {
                    continue;
                }
                if (first) {
                    p.phone = r.phoneme;
                    p.start_100ns = r.start_100ns;
                    first = false;
                }
                p.end_100ns = r.end_100ns;
                r.note_id = of_note ? std::optional(p.owner_id) : std::nullopt;
                r.gap_id = of_note ? std::nullopt : std::optional(p.owner_id);
            }
        }
        return *this;
    }

    // Timing labels at the engine rows' own times, onset 1 so that a test can
    // see which pieces keep it.
    std::vector<qs::Label> labels() const {
        std::vector<qs::Label> out;
        for (const auto& r : engine.rows) {
            qs::Label l;
            l.note = qs::Note::midi(60);
            l.context = "ctx-" + r.row_id;
            l.start = r.start_100ns;
            l.end = r.end_100ns;
            l.phone = qs::phone_index(r.phoneme).value_or(0);
            l.onset = 1;
            out.push_back(std::move(l));
        }
        return out;
    }

    std::expected<qs::AcousticRows, quorvantel::error::Error> build() const {
        return build(labels());
    }
    std::expected<qs::AcousticRows, quorvantel::error::Error> build(
        const std::vector<qs::Label>& timing) const {
        return qs::build_acoustic_rows(engine, plan.phones, track, timing);
    }
};

// The invariants of every successful result: equal, non-zero lengths; each
// run of one source phone tiles its corrected interval; no piece shorter
// than one unit.
inline void expect_tiles(const qs::AcousticRows& result, const lang::EngineScore& engine,
                         const std::vector<qs::Label>& timing) {
    ASSERT_EQ(result.labels.size(), result.rows.size());
    ASSERT_FALSE(result.labels.empty());
    const auto timings = qs::phone_timings<lang::EngineRow>(engine.rows, timing);
    std::size_t i = 0;
    while (i < result.rows.size()) {
        const auto& source = result.rows[i].source_phone_id;
        const auto& t = timings.at(source);
        EXPECT_EQ(result.labels[i].start, t.label_start) << "group at " << i;
        std::size_t j = i;
        while (j < result.rows.size() && result.rows[j].source_phone_id == source) {
            EXPECT_GT(result.labels[j].end, result.labels[j].start) << "piece " << j;
            if (j > i) {
                EXPECT_EQ(result.labels[j].start, result.labels[j - 1].end) << "piece " << j;
            }
            ++j;
        }
        EXPECT_EQ(result.labels[j - 1].end, t.label_end) << "group at " << i;
        i = j;
    }
}

inline std::vector<std::string> texts(std::initializer_list<const char*> items) {
    return {items.begin(), items.end()};
}

}  // namespace score_test
