/*
 * Builds the documents and notes that tests use as expected values, and reads their data files.
 * The minimal builders set only a few fields and leave the rest at the defaults of the types,
 * while full_document fills in a document by hand, two notes included. Builders return fresh
 * objects by value, so a test can change its copy without affecting another.
 */
#include "support.hpp"

#include <fstream>
#include <sstream>

namespace velmora::score::testing_support {

// Binary mode keeps line endings as they are in the file. Nothing reports a file that can't be
// opened: the result is then an empty string, which a test will see as empty text.
std::string read_data(std::string_view name) {
    std::ifstream in(std::string(VELMORA_TEST_DATA_DIR) + "/" + std::string(name),
                     std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

ScoreDocument minimal_document() {
    ScoreDocument doc;
    doc.meta = ScoreMeta{};
    return doc;
}

Note minimal_note() {
    Note n;
    n.id = NoteId{1};
    n.end_tick = 480;
    n.midi = 60;
    return n;
}

// The end is taken as given and not checked against the start, and the id is not registered in any
// document, so next_id stays the caller's concern.
Note note_at(std::uint64_t id, std::uint32_t start, std::uint32_t end, std::uint8_t midi,
             std::uint8_t channel) {
    Note n;
    n.id = NoteId{id};
    n.start_tick = start;
    n.end_tick = end;
    n.midi = midi;
    n.channel = MidiChannel{channel};
    return n;
}

void PrintTo(const Placed& p, std::ostream* os) {
    *os << "n" << p.id << " " << p.start << "-" << p.end;
}

// Keeps the list order and does not sort, so comparing the result also checks the order of the
// notes.
std::vector<Placed> placed(const ScoreDocument& doc) {
    std::vector<Placed> out;
    out.reserve(doc.notes.size());
    for (const Note& n : doc.notes) {
        out.push_back(Placed{n.id.value, n.start_tick, n.end_tick});
    }
    return out;
}

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

// Matches the function pointer type of ReadCase::expect, so it can be passed straight to ok(). It
// replaces the notes and leaves next_id alone.
void one_note(ScoreDocument& d) {
    d.notes = {minimal_note()};
}

// The values have to agree with the full.* data files, so a change here needs the same change
// there. Quotes, backslashes and accented letters are included because text formats must escape or
// encode them.
ScoreDocument full_document() {
    ScoreDocument doc;
    doc.name = "Bài hát \"một\"";
    doc.ppq = 960;
    doc.tempo_bpm = 98.5;
    // Listed with tick 1920 before tick 0 on purpose of order: nothing here sorts the map, so a
    // comparison with this document expects that same sequence.
    doc.tempo_map = {{.tick = 1920, .bpm = 72.0}, {.tick = 0, .bpm = 98.5}};
    doc.time_beats = 3;
    doc.time_beat_type = 8;
    doc.active_channel = MidiChannel{2};

    VocalCast lead;
    lead.name = "Lead";
    lead.cast_id = "vudazide.alto";
    lead.model_path = "C:\\voices\\Alto";
    lead.gain = 0.8f;
    lead.pan = -0.25f;
    lead.solo = true;
    lead.selected_f0_artifact = "f0-abc";
    lead.pitch_seed = 42;
    lead.pitch_influence_enabled = true;
    lead.pitch_influence_amount = 0.6f;
    // Filled in completely before it is assigned to the cast below; the assignment copies it, so
    // later changes to this local would not reach the cast.
    language::PitchInfluencePolicy policy;
    policy.id = "vi.north";
    policy.version = "1";
    policy.label = "North";
    policy.recommended_amount = 0.5f;
    policy.compression = 0.7f;
    policy.envelope.attack_ms = 10.0f;
    policy.envelope.release_ms = 20.0f;
    policy.envelope.plateau_ms = 30.0f;
    policy.envelope.easing = {0.1f, 0.2f, 0.3f, 0.4f};
    language::PitchInfluenceContour contour;
    contour.tone = 1;
    contour.points = {{.position = 0.0f, .value = 0.0f}, {.position = 1.0f, .value = -0.5f}};
    policy.contours = {contour};
    lead.pitch_influence_policy = policy;
    lead.vietnamese_tone_weight = 0.3f;
    lead.vietnamese_tone_shape.compression = 0.9f;
    lead.vietnamese_tone_shape.attack_ms = 60.0f;
    lead.vietnamese_tone_shape.release_ms = 100.0f;
    lead.vietnamese_tone_shape.plateau_ms = 70.0f;
    lead.vietnamese_tone_shape.easing = {0.1f, 0.0f, 0.6f, 1.0f};
    lead.timing_edits = {{.phone_id = "p1", .boundary_offset_100ns = -25000}};
    lead.language_plugin_id = "vi.core";
    lead.language_fallbacks = {LanguageId::from("en"), LanguageId::from("ja")};
    // The values cover a fraction, a string, a nested object and an array that ends in a
    // default-constructed value, so nesting and mixed types are both exercised.
    lead.plugin_parameters["fx.reverb"] = {
        {"mix", json::Value(0.25)},
        {"mode", json::Value("hall")},
        {"opts", json::Value(json::Object{{"b", json::Value(true)}, {"n", json::Value(-3)}})},
        {"taps", json::Value(json::Array{json::Value(1), json::Value(2), json::Value()})},
    };
    lead.plugin_layers = {{.package_id = "fx.reverb", .enabled = true},
                          {.package_id = "fx.off", .enabled = false}};
    lead.plugin_layers_explicit = true;
    // A default cast follows the filled one, so both extremes appear in one document and the
    // length and order of the list matter.
    doc.casts = {lead, VocalCast{}};

    doc.meta = ScoreMeta{.comments = "c",
                         .created_with = "velmora",
                         .batch_lyrics = "la li",
                         .stem_export_template = "{{project}}-{{channel}}.wav"};

    Note first;
    first.id = NoteId{1};
    first.end_tick = 960;
    first.midi = 62;
    first.channel = MidiChannel{2};
    first.lyric = "mẹ";
    first.phoneme_override = "m,E";
    first.language_override = LanguageId::from("vi");
    first.timing_nudge_ticks = -12;
    // The zero in front keeps 24 at index 1. The list ends in a non-zero value, the form that
    // set_boundary_offset leaves.
    first.timing_boundary_offsets = {0, 24};
    first.slur = SlurEdge::Start;
    first.breath = true;
    first.staccato = true;
    first.dynamic = "mf";
    first.pitch_expression.points = {{0.0f, -30.0f}, {1.0f, 15.5f}};
    first.pitch_expression.vibrato = VibratoSettings{20.0f, 6.0f, 0.25f, 0.1f};

    Note second;
    second.id = NoteId{2};
    second.start_tick = 960;
    second.end_tick = 1440;
    second.midi = 64;
    second.channel = MidiChannel{2};
    // Set but empty, which is different from a note whose lyric was never set; a reader or writer
    // that merges the two would break equality with this document.
    second.lyric = "";
    second.slur = SlurEdge::Stop;
    second.accent = true;
    doc.notes = {first, second};
    // One above the highest id used, so the next note added would not repeat id 1 or 2.
    doc.next_id = 3;
    return doc;
}

}  // namespace velmora::score::testing_support
