/*
 * Builds small synthetic songs and a temporary project file holding them. A song is first written
 * as a list of phones; the phone plan, the engine score and, for the long song, the label text are
 * all derived from that list, so they agree on ids, times and notes. The definition builders wrap
 * those records with a voice path, and FixtureProject::create serialises the definitions into a
 * fresh store. The order in create matters: the F0 artifact is stored first because its id goes
 * into the first track's definition, which is then copied for the preview and written to the
 * snapshot. The snapshot is staged, committed and checkpointed, and the returned object owns the
 * folder.
 */
#include "quorvantel/studio/testing/fixture_project.hpp"

#include <stdlib.h>

#include <array>
#include <fstream>
#include <iterator>
#include <span>
#include <system_error>
#include <tuple>
#include <utility>

#include "velmora/score/document.hpp"
#include "velmora/store/render_cache.hpp"

namespace quorvantel::studio::testing {

namespace fs = std::filesystem;
namespace lang = velmora::language;
namespace store = velmora::store;
namespace track = velmora::track;

namespace {

constexpr std::int64_t kMs = 10'000;  // 100 ns units per millisecond

// One phone of a song: its plan phone, owner ("n…" for a note, "g…" for a
// gap), phoneme, times in 100 ns, E note ("xx" in the pauses) and MIDI key.
struct SongPhone {
    std::string id;
    std::string owner;
    std::string phoneme;
    std::int64_t start_100ns = 0;
    std::int64_t end_100ns = 0;
    std::string note = "xx";
    std::uint8_t midi = 0;
    // Pre for the consonant that opens a note, Anchor for its vowel and for a pause.
    lang::PhoneRole role = lang::PhoneRole::Anchor;
};

// The phones are contiguous: each starts where the one before it ends, from 0 to 2800 ms. The
// owners n1, n2, g1 and g2 are the note and gap ids of two_notes_track, and the keys 69 and 76 are
// its pitches, so a change here has to be made there too.
std::vector<SongPhone> two_notes_phones() {
    using lang::PhoneRole;
    return {
        {"ph1", "g1", "pau", 0, 300 * kMs, "xx", 0, PhoneRole::Anchor},
        {"ph2", "n1", "m", 300 * kMs, 400 * kMs, "A4", 69, PhoneRole::Pre},
        {"ph3", "n1", "a", 400 * kMs, 1400 * kMs, "A4", 69, PhoneRole::Anchor},
        {"ph4", "n2", "s", 1400 * kMs, 1500 * kMs, "E5", 76, PhoneRole::Pre},
        {"ph5", "n2", "a", 1500 * kMs, 2500 * kMs, "E5", 76, PhoneRole::Anchor},
        {"ph6", "g2", "pau", 2500 * kMs, 2800 * kMs, "xx", 0, PhoneRole::Anchor},
    };
}

// Tells a note from a gap by the first letter of the owner, which must therefore not be empty. The
// repeat suffix is added at the end ("n1" becomes "n1-0"), so it does not disturb this test.
bool sung(const SongPhone& phone) {
    return phone.owner.front() == 'n';
}

// Shared by the plan and the engine score, so both name the same module. two_notes_definition
// repeats the module id, version and language as its own fields; keep the values in step.
lang::ModuleProvenance provenance() {
    lang::ModuleProvenance p;
    p.protocol = "velmora.language/v2";
    p.module_id = "fixture.vi";
    p.module_version = "1.0.0";
    p.bundle_hash = std::string(64, '0');
    p.selected_language = "vi";
    p.route = {"vi"};
    return p;
}

// Fills each group to its size in kContextGroupSizes with "xx", then sets two fields: the phoneme
// in the fourth place of group p and the note name in the first place of group e. For ph2 these
// are "m" and "A4"; a pause keeps "xx" as its note.
lang::ContextGroups contexts(const SongPhone& phone) {
    auto filled = [](std::size_t group) {
        return std::vector<std::string>(lang::kContextGroupSizes[group], "xx");
    };
    lang::ContextGroups g;
    g.p = filled(0);
    g.a = filled(1);
    g.b = filled(2);
    g.c = filled(3);
    g.d = filled(4);
    g.e = filled(5);
    g.f = filled(6);
    g.g = filled(7);
    g.h = filled(8);
    g.i = filled(9);
    g.j = filled(10);
    g.p[3] = phone.phoneme;
    g.e[0] = phone.note;
    return g;
}

// Binary mode keeps the bytes as they are in the file. A file that cannot be opened gives an empty
// string, not an error.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Puts the failed step in front of the store's own message and returns it already wrapped, so that
// create can return the result directly.
std::unexpected<FixtureError> fail(const std::string& what, const store::StoreError& error) {
    return std::unexpected(FixtureError{what + ": " + error.display()});
}

// The plan and the engine score of a song, one plan phone and one row per
// phone; one tick is one millisecond.
lang::PhonePlan song_plan(std::string_view track_id, const std::vector<SongPhone>& phones) {
    lang::PhonePlan plan;
    plan.protocol = "velmora.language/v2";
    plan.track_schema = "velmora.track/v2";
    plan.track_id = std::string(track_id);
    plan.provenance = provenance();
    plan.phones.reserve(phones.size());
    for (const SongPhone& s : phones) {
        lang::PlannedPhone p;
        p.id = s.id;
        p.owner_id = s.owner;
        // Both phones of a note point at the same note: ph2 and ph3 each list "n1". A pause lists
        // no source note and is tied to its gap by owner_id alone.
        if (sung(s)) {
            p.source_note_ids = {s.owner};
        }
        p.owner_kind = sung(s) ? lang::PhoneOwnerKind::Note : lang::PhoneOwnerKind::Gap;
        p.phone = s.phoneme;
        p.role = s.role;
        p.weight = 1.0;
        p.start_100ns = s.start_100ns;
        p.end_100ns = s.end_100ns;
        plan.phones.push_back(std::move(p));
    }
    return plan;
}

lang::EngineScore song_engine_score(std::string_view track_id,
                                    const std::vector<SongPhone>& phones) {
    lang::EngineScore score;
    score.kind = "vudazide_sinsy_v1";
    score.protocol = "velmora.language/v2";
    score.track_id = std::string(track_id);
    score.provenance = provenance();
    score.rows.reserve(phones.size());
    for (const SongPhone& s : phones) {
        lang::EngineRow r;
        // Rows are numbered from 1 by the count already stored, so the first is "r1".
        r.row_id = "r" + std::to_string(score.rows.size() + 1);
        r.source_phone_id = s.id;
        r.start_100ns = s.start_100ns;
        r.end_100ns = s.end_100ns;
        r.phoneme = s.phoneme;
        // A row names either a note or a gap. The MIDI key is set for notes alone, leaving a
        // pause's at its default.
        if (sung(s)) {
            r.note_id = s.owner;
            r.midi = s.midi;
        } else {
            r.gap_id = s.owner;
        }
        // The division is exact because the songs' times are whole milliseconds: ph2 starts at
        // 3,000,000 units, which is tick 300.
        r.score_start_tick = static_cast<std::uint32_t>(s.start_100ns / kMs);
        r.score_end_tick = static_cast<std::uint32_t>(s.end_100ns / kMs);
        r.contexts = contexts(s);
        score.rows.push_back(std::move(r));
    }
    return score;
}

// The label text of a song in the form of two_notes.lab: times, the
// quinphone around each phone ("xx" beyond the ends) and its note.
std::string song_lab(const std::vector<SongPhone>& phones) {
    // The index is made signed before the offset is added; unsigned arithmetic would wrap at the
    // first phones instead of going below zero. The returned view points into `phones` or at a
    // literal.
    auto at = [&](std::size_t i, int offset) -> std::string_view {
        const auto j = static_cast<std::ptrdiff_t>(i) + offset;
        if (j < 0 || j >= static_cast<std::ptrdiff_t>(phones.size())) {
            return "xx";
        }
        return phones[static_cast<std::size_t>(j)].phoneme;
    };
    std::string text;
    for (std::size_t i = 0; i < phones.size(); ++i) {
        const SongPhone& p = phones[i];
        // For the second phone of the two-note song this gives "3000000 4000000
        // xx^pau-m+a=s/A:xx/E:A4]xx".
        text += std::to_string(p.start_100ns) + " " + std::to_string(p.end_100ns) + " " +
                std::string(at(i, -2)) + "^" + std::string(at(i, -1)) + "-" + p.phoneme + "+" +
                std::string(at(i, 1)) + "=" + std::string(at(i, 2)) + "/A:xx/E:" + p.note + "]xx\n";
    }
    return text;
}

// A definition of a song with no authored track or legacy labels, so that
// its label score is its engine score's own.
track::VocalTrackDefinition song_definition(std::string_view track_id, const fs::path& voice,
                                            const std::vector<SongPhone>& phones) {
    // Starts from the two-note definition for its voice, provider and language settings, then
    // replaces or clears everything that describes the two notes. Leaving the track or the labels
    // in place would pair this song's score with another song's data.
    track::VocalTrackDefinition d = two_notes_definition(track_id, voice);
    d.authored_track.reset();
    d.labels.clear();
    d.phone_plan = song_plan(track_id, phones);
    d.engine_score = song_engine_score(track_id, phones);
    return d;
}

// The three-minute song: a 500 ms pause, then phrases of four to eight
// notes, each note a consonant of 80 ms and a vowel, 250 to 450 ms per note
// on the C major scale from C4 to A5, each phrase followed by a 600 ms pause;
// the last pause runs to three minutes. Every choice cycles through fixed
// tables, so the song is the same on every call. `steps` moves every note
// that many steps along the scale (a negative count down).
std::vector<SongPhone> three_minute_phones(int steps) {
    constexpr std::array<std::string_view, 8> kConsonants{"k", "s", "t", "n", "m", "r", "h", "d"};
    constexpr std::array<std::string_view, 5> kVowels{"a", "i", "u", "e", "o"};
    // The scale's notes from C4 up: 13 of them, moved by `steps`.
    constexpr std::size_t kScaleNotes = 13;
    constexpr std::array<std::uint8_t, 7> kDegreeSemitones{0, 2, 4, 5, 7, 9, 11};
    constexpr std::string_view kDegreeNames = "CDEFGAB";
    std::array<std::uint8_t, kScaleNotes> keys{};
    std::array<std::string, kScaleNotes> names{};
    for (std::size_t i = 0; i < kScaleNotes; ++i) {
        const int degree = static_cast<int>(i) + steps;
        // Integer division truncates toward zero, so 6 is subtracted from negative degrees to
        // round down. Degree -1 gives octave -1 and place 6 within it, which is key 60 - 12 + 11 =
        // 59, named B3; degree 12 gives octave 1, place 5, key 81, named A5.
        const int octave = (degree >= 0 ? degree : degree - 6) / 7;
        const int within = degree - 7 * octave;
        // The key is narrowed to eight bits without a check. With `steps` from -35 to 27 the 13
        // keys stay within the MIDI range of 0 to 127.
        keys[i] = static_cast<std::uint8_t>(60 + 12 * octave + kDegreeSemitones[within]);
        names[i] = std::string(1, kDegreeNames[within]) + std::to_string(4 + octave);
    }
    constexpr std::int64_t kConsonant = 80 * kMs;
    constexpr std::int64_t kPause = 600 * kMs;
    std::vector<SongPhone> phones;
    std::size_t gaps = 0;
    std::size_t notes = 0;
    // Adds one pause and advances the gap count. The phone id comes from the list's size, so notes
    // and pauses share one running "ph" numbering while their owners are counted apart.
    auto gap = [&](std::int64_t start, std::int64_t end) {
        ++gaps;
        phones.push_back({"ph" + std::to_string(phones.size() + 1), "g" + std::to_string(gaps),
                          "pau", start, end, "xx", 0, lang::PhoneRole::Anchor});
    };
    std::int64_t at = 500 * kMs;
    gap(0, at);
    for (std::size_t phrase = 0;; ++phrase) {
        // The phrase sizes repeat every five phrases: 4, 7, 5, 8, 6.
        const std::size_t count = 4 + (phrase * 3) % 5;
        std::vector<std::int64_t> lengths;
        std::int64_t phrase_length = 0;
        for (std::size_t n = 0; n < count; ++n) {
            // The lengths are worked out before any phone is added, so that a phrase is either
            // placed whole or not at all. Phrase 0 has notes of 250, 350, 450 and 300 ms, 1350 ms
            // in total.
            lengths.push_back((250 + 50 * static_cast<std::int64_t>((phrase + 2 * n) % 5)) * kMs);
            phrase_length += lengths.back();
        }
        // The pause after the phrase is counted as well, so stretching the last pause to the end
        // of the song can lengthen it but not shorten it. This is the loop's one exit.
        if (at + phrase_length + kPause > kThreeMinutes100ns) {
            break;
        }
        for (std::size_t n = 0; n < count; ++n) {
            ++notes;
            // Phrase 0 takes scale places 0, 3, 6 and 9, which are C4, F4, B4 and E5 when `steps`
            // is 0.
            const std::size_t k = (phrase * 5 + n * 3) % keys.size();
            const std::string owner = "n" + std::to_string(notes);
            // `notes` has already been advanced, so the first note uses 1 and gets "r" and "e".
            // The factors 5 and 3 share no divisor with the table sizes 8 and 5, so every
            // consonant and vowel gets its turn.
            const std::string_view consonant = kConsonants[(notes * 5) % kConsonants.size()];
            const std::string_view vowel = kVowels[(notes * 3) % kVowels.size()];
            phones.push_back({"ph" + std::to_string(phones.size() + 1), owner,
                              std::string(consonant), at, at + kConsonant, std::string(names[k]),
                              keys[k], lang::PhoneRole::Pre});
            // The vowel takes what the consonant leaves. The shortest note is 250 ms, so a vowel
            // lasts at least 170 ms.
            phones.push_back({"ph" + std::to_string(phones.size() + 1), owner, std::string(vowel),
                              at + kConsonant, at + lengths[n], std::string(names[k]), keys[k],
                              lang::PhoneRole::Anchor});
            at += lengths[n];
        }
        gap(at, at + kPause);
        at += kPause;
    }
    // The last phone is a pause here, since one opens the song and each phrase ends with one.
    phones.back().end_100ns = kThreeMinutes100ns;
    return phones;
}

}  // namespace

fs::path test_voice_root() {
    return fs::path(VELMORA_TESTVOICE_DIR);
}
fs::path basic_voice() {
    return test_voice_root() / "basic";
}
fs::path realistic_voice() {
    return test_voice_root() / "realistic";
}

fs::path two_notes_lab_path() {
    return fs::path(VELMORA_ENGINE_TEST_DATA_DIR) / "two_notes.lab";
}
std::string two_notes_lab() {
    return read_text(two_notes_lab_path());
}

// Frames are 10 ms, so note one covers frames 30 to 139 (300 to 1400 ms) and note two 140 to 249.
// The second frequency is seven semitones above 440 Hz, matching keys 69 and 76. The consonants
// carry the note's frequency too.
std::vector<float> two_notes_f0() {
    std::vector<float> f0(kTwoNotesFrames, 0.0f);
    for (std::size_t frame = 30; frame < 140; ++frame) {
        f0[frame] = 440.0f;
    }
    for (std::size_t frame = 140; frame < 250; ++frame) {
        f0[frame] = 659.2551f;
    }
    return f0;
}

// Notes and gaps together cover the extent without holes. A note spans its consonant and its
// vowel, so n1 runs from 300 to 1400 although its vowel begins at 400.
lang::AuthoredTrack two_notes_track(std::string_view track_id) {
    lang::AuthoredTrack t;
    t.schema = "velmora.track/v2";
    t.track_id = std::string(track_id);
    t.ppq = 600;
    t.tempo_map = {{0, 100.0}};
    t.meter_map = {{0, 4, 4}};
    t.extent = {0, 2800};
    t.language_route = {"vi"};
    auto note = [](std::string id, std::uint32_t start, std::uint32_t end, std::uint8_t pitch,
                   std::string lyric) {
        lang::AuthoredNote n;
        n.id = std::move(id);
        n.start_tick = start;
        n.end_tick = end;
        n.pitch = pitch;
        n.lyric = std::move(lyric);
        return n;
    };
    t.notes = {note("n1", 300, 1400, 69, "ma"), note("n2", 1400, 2500, 76, "sa")};
    t.gaps = {{"g1", 0, 300, lang::GapKind::Pau, {}}, {"g2", 2500, 2800, lang::GapKind::Pau, {}}};
    return t;
}

lang::PhonePlan two_notes_plan(std::string_view track_id) {
    return song_plan(track_id, two_notes_phones());
}

lang::EngineScore two_notes_engine_score(std::string_view track_id) {
    return song_engine_score(track_id, two_notes_phones());
}

track::VocalTrackDefinition two_notes_definition(std::string_view track_id, const fs::path& voice) {
    track::VocalTrackDefinition d;
    d.labels = two_notes_lab();
    d.authored_track = two_notes_track(track_id);
    d.phone_plan = two_notes_plan(track_id);
    d.engine_score = two_notes_engine_score(track_id);
    // Made absolute so that the stored path does not depend on the working directory of whoever
    // opens the project later.
    d.model_path = fs::absolute(voice).lexically_normal().string();
    d.threads = 1;
    d.provider = "cpu";
    d.language = "vi";
    d.language_module_id = "fixture.vi";
    d.language_module_version = "1.0.0";
    return d;
}

// With zero or fewer repeats the loop does not run and the plan and score have no phones.
track::VocalTrackDefinition repeated_two_notes_definition(std::string_view track_id, int repeats) {
    const std::vector<SongPhone> phrase = two_notes_phones();
    std::vector<SongPhone> phones;
    phones.reserve(phrase.size() * static_cast<std::size_t>(repeats > 0 ? repeats : 0));
    for (int r = 0; r < repeats; ++r) {
        const std::string suffix = "-" + std::to_string(r);
        // Repeat 1 is shifted by 28,000,000 units, so "ph1-1" starts at 2800 ms, exactly where
        // "ph6-0" ends. Two pauses then meet at each seam and stay separate gaps.
        const std::int64_t shift = r * kTwoNotesPhrase100ns;
        // Taken by value, so the suffix and the shift are applied to a copy and the phrase stays
        // unchanged for the next repeat.
        for (SongPhone p : phrase) {
            p.id += suffix;
            p.owner += suffix;
            p.start_100ns += shift;
            p.end_100ns += shift;
            phones.push_back(std::move(p));
        }
    }
    return song_definition(track_id, basic_voice(), phones);
}

std::string three_minute_lab(int steps) {
    return song_lab(three_minute_phones(steps));
}

// With equal `steps` this is built from the same phones as three_minute_lab, so that text matches
// this engine score in times, phonemes and notes. The definition's own labels stay empty.
track::VocalTrackDefinition three_minute_definition(std::string_view track_id,
                                                    const fs::path& voice, int steps) {
    return song_definition(track_id, voice, three_minute_phones(steps));
}

// Holds the same two notes as two_notes_track, with ids given by the document. The voice path is
// normalised as in two_notes_definition, so the cast and a definition made for the same voice
// carry the same string.
std::expected<std::string, FixtureError> fixture_score_ron(const fs::path& voice) {
    velmora::score::ScoreDocument document;
    document.name = "two notes";
    document.ppq = 600;
    document.tempo_bpm = 100.0;
    document.tempo_map = {{0, 100.0}};
    document.cast_mut(velmora::score::MidiChannel()).model_path =
        fs::absolute(voice).lexically_normal().string();
    for (const auto& [start, end, key, lyric] :
         {std::tuple{300u, 1400u, std::uint8_t{69}, "ma"},
          std::tuple{1400u, 2500u, std::uint8_t{76}, "sa"}}) {
        const auto id = document.add_note(start, end, key);
        if (!id.has_value()) {
            return std::unexpected(FixtureError{"add a note to the fixture score"});
        }
        document.note(*id)->lyric = lyric;
    }
    auto text = document.to_ron_string();
    if (!text) {
        return std::unexpected(
            FixtureError{"write the fixture score: " + text.error().to_string()});
    }
    return std::move(*text);
}

// ---- the project ----------------------------------------------------------------

FixtureProject::FixtureProject(FixtureProject&& other) noexcept
    : folder_(std::exchange(other.folder_, {})),
      tracks_(std::move(other.tracks_)),
      preview_definition_id_(std::move(other.preview_definition_id_)),
      pinned_f0_id_(std::move(other.pinned_f0_id_)) {}

// An empty path marks a fixture that has been moved from. The move constructor clears the source's
// folder explicitly, so that only the new owner deletes it.
FixtureProject::~FixtureProject() {
    if (!folder_.empty()) {
        // The error_code form reports a failed removal through `ec` instead of throwing a
        // filesystem error out of the destructor.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
}

store::StoreResult<store::ProjectStore> FixtureProject::open() const {
    return store::ProjectStore::open(project_path());
}

std::expected<FixtureProject, FixtureError> FixtureProject::create(FixtureOptions options) {
    // mkdtemp writes the chosen name over the six X's in this buffer, so the string must be
    // writable and must end with them.
    std::string pattern = (fs::temp_directory_path() / "quorvantel-studio-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return std::unexpected(FixtureError{"cannot make a temporary folder"});
    }
    // Takes ownership of the folder straight away, so every error return below removes it. The
    // store is declared later and is therefore destroyed before the folder is deleted.
    FixtureProject project{fs::path(pattern)};
    if (options.tracks.empty()) {
        options.tracks.push_back({"voice-1", two_notes_definition("voice-1", basic_voice())});
    }
    auto opened = project.open();
    if (!opened) {
        return fail("open the fixture project", opened.error());
    }
    const store::ProjectStore& db = *opened;
    // Refers to an element of options.tracks, which the default above keeps from being empty.
    // Edits made through it reach the committed definition; the vector must not grow while it is
    // in use.
    FixtureTrack& first = options.tracks.front();

    if (options.pin_selected_f0) {
        const std::vector<float> f0 = two_notes_f0();
        const std::array<std::uint64_t, 1> shape{f0.size()};
        auto pinned = db.put_f32_cache(first.track_id, track::stage::kSelectedF0,
                                       store::content_cache_key("fixture", "pinned selected f0"),
                                       "velmora", true, "(source:\"fixture\")", shape, f0);
        if (!pinned) {
            return fail("pin the selected F0", pinned.error());
        }
        // The id is kept for callers and also written into the first track's definition. This has
        // to come before the preview copy and the snapshot, or neither would name the F0.
        project.pinned_f0_id_ = pinned->artifact_id;
        first.definition.selected_f0_artifact = pinned->artifact_id;
    }

    // A default preview is a copy taken after pinning, so it names the same F0 and differs from
    // the committed definition in its seed. A preview given by the caller is stored as it stands,
    // without the F0 id being added.
    track::VocalTrackDefinition preview = options.preview.value_or(first.definition);
    if (!options.preview.has_value()) {
        preview.pitch_seed = 7;
    }
    auto preview_ron = preview.to_ron_pretty();
    if (!preview_ron) {
        return std::unexpected(
            FixtureError{"write the preview definition: " + preview_ron.error().to_string()});
    }
    // A view of the text's bytes, not a copy: preview_ron has to stay alive and unchanged until
    // put_cache returns.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(preview_ron->data());
    const std::string preview_key = store::content_cache_key("preview_definition", *preview_ron);
    const store::NewCacheArtifact artifact{
        first.track_id,
        track::stage::kPreviewDefinition,
        preview_key,
        "velmora",
        track::codec::kRon,
        "",
        std::span<const std::uint8_t>(bytes, preview_ron->size())};
    auto stored_preview = db.put_cache(artifact);
    if (!stored_preview) {
        return fail("store the preview definition", stored_preview.error());
    }
    project.preview_definition_id_ = stored_preview->artifact_id;

    store::SnapshotDraft draft;
    draft.kind = store::SnapshotKind::Manual;
    draft.edit_revision = 1;
    draft.metadata = {{"score_name", "two notes"}};
    auto score = fixture_score_ron(first.definition.model_path);
    if (!score) {
        return std::unexpected(std::move(score.error()));
    }
    // Braced values are evaluated from left to right, so the hash is computed before the text is
    // moved away. Swapping the two would hash a moved-from string.
    draft.tracks.push_back(
        {std::string(kScoreTrackId), 1, store::definition_hash(*score), std::move(*score)});
    for (const FixtureTrack& track : options.tracks) {
        auto ron = track.definition.to_ron_pretty();
        if (!ron) {
            return std::unexpected(FixtureError{"write the definition of " + track.track_id + ": " +
                                                ron.error().to_string()});
        }
        // The hash is taken over the very text that is stored, so it must be computed again if the
        // text is changed in between.
        draft.tracks.push_back({track.track_id, 1, store::definition_hash(*ron), *ron});
    }
    auto staged = db.stage_snapshot(draft);
    if (!staged) {
        return fail("stage the fixture snapshot", staged.error());
    }
    if (auto committed = db.commit_snapshot(staged->snapshot_id); !committed) {
        return fail("commit the fixture snapshot", committed.error());
    }
    if (auto checkpointed = db.checkpoint(); !checkpointed) {
        return fail("checkpoint the fixture project", checkpointed.error());
    }
    // Moved last, after the loop has read the definitions, so tracks() returns them as committed,
    // pinned F0 included.
    project.tracks_ = std::move(options.tracks);
    return project;
}

}  // namespace quorvantel::studio::testing
