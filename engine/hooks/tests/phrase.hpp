#pragma once

// A phrase for the hook tests: labels, score pitch, alignment and, for a
// structured score, acoustic rows and frame notes, owned here and lent to a
// PostPitchContext.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvantel/hooks/plugin.hpp"

namespace hooks_test {

using quorvantel::hooks::PostPitchContext;
using quorvantel::score::AcousticRow;
using quorvantel::score::Label;
using velmora::language::PhoneRole;

// One phone of a structured phrase: its frames, owner, tone, role and score
// pitch.
struct Phone {
    std::size_t frames = 1;
    std::string owner = "n1";
    std::int32_t tone = 1;
    PhoneRole role = PhoneRole::Anchor;
    float score_hz = 440.0f;
};

using Phones = std::vector<Phone>;

struct Phrase {
    std::vector<Label> labels;
    std::vector<float> score_f0;
    std::vector<std::int64_t> alignment;
    std::optional<std::vector<AcousticRow>> rows;
    std::optional<std::vector<const std::string*>> notes;
    std::optional<std::vector<float>> frame_score;
    std::deque<std::string> ids;  // note ids that `notes` points to

    Phrase() = default;
    Phrase(Phrase&&) = default;
    Phrase& operator=(Phrase&&) = default;

    // `labels` labels at 220 Hz and the alignment; a plain score.
    Phrase(std::size_t label_count, std::vector<std::int64_t> frames)
        : labels(label_count), score_f0(label_count, 220.0f), alignment(std::move(frames)) {}

    // A structured score: one label and row per phone, each frame's note
    // naming the owner of its phone.
    explicit Phrase(const Phones& phones) : rows(std::in_place), notes(std::in_place) {
        for (const Phone& p : phones) {
            labels.emplace_back();
            score_f0.push_back(p.score_hz);
            rows->push_back(AcousticRow{"p", p.owner, {p.owner}, p.tone, p.role});
            for (std::size_t i = 0; i < p.frames; ++i) {
                alignment.push_back(static_cast<std::int64_t>(labels.size()));
                notes->push_back(id(p.owner));
            }
        }
    }

    // A note id that lives as long as the phrase.
    const std::string* id(std::string text) { return &ids.emplace_back(std::move(text)); }

    PostPitchContext context() const {
        PostPitchContext c;
        c.labels = labels;
        c.score_f0 = score_f0;
        c.alignment = alignment;
        if (rows) {
            c.rows = std::span<const AcousticRow>(*rows);
        }
        if (notes) {
            c.frame_notes = std::span<const std::string* const>(*notes);
        }
        if (frame_score) {
            c.frame_score_f0 = std::span<const float>(*frame_score);
        }
        return c;
    }
};

}  // namespace hooks_test
