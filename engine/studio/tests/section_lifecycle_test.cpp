/*
 * Drives the engine's section tables through a stub loader and checks which model sections become
 * resident, who owns them and which events tell of it. A request first records a wish, the desired
 * entries keyed by track and section; reconcile then loads what is wished and missing and frees
 * what nobody wishes any more. Sections are shared by identity, so two tracks with equal settings
 * get one load and two owners. Stages take the other path: acquire makes a section resident
 * without owning it, and with_section runs an operation on it and releases it. The last test swaps
 * the stub for the engine's own loader and runs the timing model.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quorvantel/studio/engine.hpp"
#include "quorvantel/studio/testing/fixture_project.hpp"
#include "studio_support.hpp"
#include "velmora/studio/debug_text.hpp"

namespace quorvantel::studio {
namespace {

namespace fx = testing;
namespace vs = velmora::studio;
using velmora::track::VocalTrackDefinition;
using vs::FailureCode;

// Kept in the order in which reconcile loads the sections of a wish, since the tests compare the
// recorded loads and events with this array element by element.
constexpr std::array<ModelSection, 4> kAll{ModelSection::Timing, ModelSection::Pitch,
                                           ModelSection::Acoustic, ModelSection::Vocoder};

// The handles wrap default-constructed models, enough for the tables to tell the kinds apart
// without a model file. The vocoder case leaves the switch so that the function ends in a return
// on every path.
SectionHandle stub_handle(ModelSection section) {
    switch (section) {
        case ModelSection::Timing:
            return SectionHandle(TimingModel{});
        case ModelSection::Pitch:
            return SectionHandle(PitchModel{});
        case ModelSection::Acoustic:
            return SectionHandle(AcousticModel{});
        case ModelSection::Vocoder:
            break;
    }
    return SectionHandle(VocoderModel{});
}

// Stands in for the section loader: counts loads (and the pitch seed of the
// definition each was given), fails or cancels the job at a chosen load
// (numbered from 0).
struct StubLoader {
    // One entry per call of the loader, failed and cancelled calls included, so its size is also
    // the number of the next load.
    std::vector<ModelSection> loads;
    std::vector<std::uint32_t> seeds;
    // Matches one load number and is not reset: after a failure at 1 the repeated load is number 2
    // and succeeds.
    std::optional<std::size_t> fail_at;
    std::optional<std::size_t> cancel_at;
    // The fixture hands this same token to reconcile and acquire, which is how a cancel made
    // inside a load reaches the job that asked for it.
    progress::CancellationToken token;

    // The returned function holds a pointer to this object, so the stub must stay where it is for
    // as long as an engine may load through it.
    SectionLoader loader() {
        return [this](const VocalTrackDefinition& definition, ModelSection section,
                      bool) -> std::expected<SectionHandle, StudioFailure> {
            // Taken before the push, so the first load is number 0. An unset fail_at or cancel_at
            // compares unequal to every number.
            const std::size_t n = loads.size();
            loads.push_back(section);
            seeds.push_back(definition.pitch_seed);
            if (cancel_at == n) {
                // The load itself still succeeds after the cancel, so the caller is left holding a
                // loaded section in a cancelled job, the case the cancellation test is about.
                token.cancel();
            }
            if (fail_at == n) {
                return std::unexpected(
                    StudioFailure{FailureCode::Engine, "model file is unreadable", false});
            }
            return stub_handle(section);
        };
    }
};

// Two tracks on the test voice; voice-2 differs from voice-1 only in its
// thread count when `apart` is set, so it then shares no section.
struct Lifecycle {
    // The members are built in the order of their declaration, not of this list: project and stub
    // must both stand before the engine takes the opened project and the loader.
    explicit Lifecycle(bool apart = false)
        : project(make(apart)), engine(std::move(*project.open()), stub.loader()) {}

    // Static because it runs in the constructor's initializer list, before the object has any
    // members to use.
    static fx::FixtureProject make(bool apart) {
        fx::FixtureOptions options;
        VocalTrackDefinition second = fx::two_notes_definition("voice-2", fx::basic_voice());
        if (apart) {
            // The thread count is part of what tells sections apart: with it changed, two tracks
            // need 8 resident sections instead of 4.
            second.threads = 2;
        }
        options.tracks = {{"voice-1", fx::two_notes_definition("voice-1", fx::basic_voice())},
                          {"voice-2", second}};
        auto made = fx::FixtureProject::create(std::move(options));
        EXPECT_TRUE(made.has_value()) << made.error().display();
        return std::move(*made);
    }

    // Records the tracks' wish (all four sections unless told) and reconciles.
    std::expected<void, StudioFailure> request(std::vector<std::string> tracks, bool replace,
                                               const std::vector<ModelSection>& sections = {
                                                   kAll.begin(), kAll.end()}) {
        std::vector<vs::ModelSectionsRequest> items;
        items.reserve(tracks.size());
        for (std::string& track : tracks) {
            // Without an artifact id the item resolves to the track's committed definition.
            items.push_back({std::move(track), std::nullopt, sections});
        }
        // A refused wish returns here without a reconcile, so a failure from this point is about
        // the request and not about a load.
        if (auto updated = engine.update_section_desired(items, replace); !updated) {
            return updated;
        }
        return reconcile();
    }
    std::expected<void, StudioFailure> reconcile() {
        return engine.section_tables().reconcile(test::request(), stub.token, events.sink());
    }

    // The events since the last call, one text each.
    std::vector<std::string> take() {
        // A section event becomes track, section and state, as in "voice-1 Timing Queued".
        // SingerLoading names no track here, and every other kind collapses to "other", which
        // makes an unexpected event show up in the comparisons.
        std::vector<std::string> out;
        for (const vs::Event& e : events.events) {
            if (const auto* state = e.kind.get_if<vs::EventKind::ModelSectionState>()) {
                out.push_back(state->track_id + " " +
                              std::string(vs::variant_name(state->section)) + " " +
                              std::string(vs::variant_name(state->state)));
            } else if (const auto* singer = e.kind.get_if<vs::EventKind::SingerLoading>()) {
                EXPECT_EQ(singer->model_path, fx::basic_voice().string());
                out.push_back("SingerLoading");
            } else {
                out.push_back("other");
            }
            // Checked for every event, whatever its kind: all of them must carry the id of the
            // request that caused them.
            EXPECT_EQ(e.request_id, "req-1");
        }
        events.events.clear();
        return out;
    }

    // Reads the wish, not the resident table, and at() throws for a key that is not desired. A
    // test that needs an identity after dropping the wish has to fetch it beforehand.
    std::string identity(const std::string& track, ModelSection section) const {
        return engine.sections().desired.at({track, section}).identity;
    }

    // The declaration order matters at both ends: the engine is built after the project and the
    // stub it uses, and destroyed before them, so its loader does not outlive the stub.
    fx::FixtureProject project;
    StubLoader stub;
    StudioEngine engine;
    test::RecordingSink events;
};

std::string name(ModelSection section) {
    return std::string(vs::variant_name(section));
}

// The texts of one successful load: the asking track hears Queued and Loading, SingerLoading comes
// once, then each owner hears Resident. With owners voice-1 and voice-2 that makes five texts.
std::vector<std::string> loaded(const std::string& track, ModelSection s,
                                const std::vector<std::string>& owners) {
    std::vector<std::string> out{track + " " + name(s) + " Queued",
                                 track + " " + name(s) + " Loading", "SingerLoading"};
    for (const std::string& owner : owners) {
        out.push_back(owner + " " + name(s) + " Resident");
    }
    return out;
}

// Four sections with four texts each give 16 events, section after section: one is announced,
// loaded and reported resident before the next is queued.
TEST(section_lifecycle, ModelLoadForOneTrack) {
    Lifecycle l;
    ASSERT_TRUE(l.request({"voice-1"}, false).has_value());
    std::vector<std::string> expected;
    for (ModelSection s : kAll) {
        auto step = loaded("voice-1", s, {"voice-1"});
        expected.insert(expected.end(), step.begin(), step.end());
    }
    EXPECT_EQ(l.take(), expected);
    EXPECT_EQ(l.stub.loads, std::vector<ModelSection>(kAll.begin(), kAll.end()));
    EXPECT_EQ(l.engine.sections().resident.size(), 4u);

    // The same wish again finds everything resident, so reconcile neither loads nor speaks.
    ASSERT_TRUE(l.request({"voice-1"}, false).has_value());
    EXPECT_TRUE(l.take().empty());
    EXPECT_EQ(l.stub.loads.size(), 4u);
}

// The expected texts run by section and not by track: both tracks are served for timing before
// pitch begins. Two tracks times four sections are eight desired entries, but equal identities
// bring them down to four loads.
TEST(section_lifecycle, TwoTracksShareOneVoice) {
    Lifecycle l;
    ASSERT_TRUE(l.request({"voice-1", "voice-2"}, false).has_value());
    std::vector<std::string> expected;
    for (ModelSection s : kAll) {
        auto step = loaded("voice-1", s, {"voice-1", "voice-2"});
        expected.insert(expected.end(), step.begin(), step.end());
        // voice-2 hears Resident twice per section in this pass, once among the owners told of the
        // load and once more right after it, which makes six texts a section and 24 in all.
        expected.push_back("voice-2 " + name(s) + " Resident");
    }
    EXPECT_EQ(l.take(), expected);
    EXPECT_EQ(l.stub.loads.size(), 4u);
    for (ModelSection s : kAll) {
        EXPECT_EQ(l.identity("voice-1", s), l.identity("voice-2", s));
        EXPECT_EQ(l.engine.sections().resident.at(l.identity("voice-1", s)).owners,
                  (std::set<SectionKey>{{"voice-1", s}, {"voice-2", s}}));
    }
}

TEST(section_lifecycle, OwnersComeAndGo) {
    Lifecycle l;
    ASSERT_TRUE(l.request({"voice-1"}, false).has_value());
    l.take();

    // A track whose sections are resident already: nothing to say.
    ASSERT_TRUE(l.request({"voice-2"}, false).has_value());
    EXPECT_TRUE(l.take().empty());
    // Fetched while voice-1 still wishes for the section, because the lookup goes through the
    // desired entries that are removed below.
    const std::string timing = l.identity("voice-1", ModelSection::Timing);
    EXPECT_EQ(l.engine.sections().resident.at(timing).owners.size(), 2u);

    // Unloading a shared section keeps it.
    const std::vector<vs::ModelSectionsUnloadRequest> first{
        {"voice-1", {kAll.begin(), kAll.end()}}};
    // Removing a wish is followed by a reconcile, the step that settles owners and residents. Here
    // voice-2 still owns all four sections, so they stay and no event is sent.
    l.engine.section_tables().remove_desired(first);
    ASSERT_TRUE(l.reconcile().has_value());
    EXPECT_TRUE(l.take().empty());
    EXPECT_EQ(l.engine.sections().resident.size(), 4u);
    EXPECT_EQ(l.engine.sections().resident.at(timing).owners,
              (std::set<SectionKey>{{"voice-2", ModelSection::Timing}}));

    // Its last owner gone, each section says so to that owner, in identity order.
    std::map<std::string, ModelSection> order;
    // Collected before the wish is removed, while the identities can still be looked up. The map
    // sorts by identity, which gives the order in which the unloads are expected.
    for (ModelSection s : kAll) {
        order[l.identity("voice-2", s)] = s;
    }
    // voice-7 has no desired entry; naming it in an unload request is harmless and adds no event.
    const std::vector<vs::ModelSectionsUnloadRequest> second{
        {"voice-2", {kAll.begin(), kAll.end()}}, {"voice-7", {ModelSection::Pitch}}};
    l.engine.section_tables().remove_desired(second);
    ASSERT_TRUE(l.reconcile().has_value());
    std::vector<std::string> expected;
    for (const auto& [identity, s] : order) {
        expected.push_back("voice-2 " + name(s) + " Unloading");
        expected.push_back("voice-2 " + name(s) + " Unloaded");
    }
    EXPECT_EQ(l.take(), expected);
    EXPECT_TRUE(l.engine.sections().resident.empty());
}

// With replace set, the request becomes the whole wish: entries it does not name are dropped, and
// reconcile then unloads the sections left without an owner.
TEST(section_lifecycle, KeepAliveReplacesTheWish) {
    Lifecycle l(/*apart=*/true);
    ASSERT_TRUE(l.request({"voice-1", "voice-2"}, false).has_value());
    EXPECT_EQ(l.engine.sections().resident.size(), 8u);
    l.take();

    // Naming only voice-1: only voice-2's own sections go.
    ASSERT_TRUE(l.request({"voice-1"}, true).has_value());
    auto events = l.take();
    // Four sections, each with an Unloading and an Unloaded text. voice-1's sections are
    // untouched, so they must not appear at all.
    EXPECT_EQ(events.size(), 8u);
    for (const std::string& e : events) {
        EXPECT_TRUE(e.starts_with("voice-2 ")) << e;
    }
    EXPECT_EQ(l.engine.sections().resident.size(), 4u);
    EXPECT_EQ(l.engine.sections().desired.size(), 4u);

    // An empty list: everything goes.
    ASSERT_TRUE(l.request({}, true).has_value());
    events = l.take();
    EXPECT_EQ(events.size(), 8u);
    // The texts come in pairs for one section. Cutting the 8 letters of "Unloaded" and the 9 of
    // "Unloading" must leave the same track and section, so no other unload may slip in between.
    for (std::size_t i = 0; i < events.size(); i += 2) {
        EXPECT_TRUE(events[i].ends_with(" Unloading")) << events[i];
        EXPECT_EQ(events[i + 1].substr(0, events[i + 1].size() - 8),
                  events[i].substr(0, events[i].size() - 9));
    }
    EXPECT_TRUE(l.engine.sections().desired.empty());
    EXPECT_TRUE(l.engine.sections().resident.empty());
}

TEST(section_lifecycle, WishIsRecordedWholeOrNotAtAll) {
    Lifecycle l;
    ASSERT_TRUE(l.request({"voice-1"}, false, {ModelSection::Timing}).has_value());
    l.take();
    // One entry, voice-1's timing. The refused requests below must leave this count as it is.
    const auto before = l.engine.sections().desired.size();
    const std::string preview = l.project.preview_definition_id();
    const std::string pinned = l.project.pinned_f0_id();

    struct Case {
        const char* name;
        std::vector<vs::ModelSectionsRequest> items;
        FailureCode code;
        std::string message;
    };
    // In the first case voice-2 is valid and comes before the missing voice-9, so a table that
    // recorded items as it went would grow to two entries. The last case asks for no sections and
    // still fails, as its artifact is looked up anyway.
    const std::vector<Case> cases{
        {"second item missing",
         {{"voice-2", std::nullopt, {ModelSection::Pitch}},
          {"voice-9", std::nullopt, {ModelSection::Pitch}}},
         FailureCode::MissingArtifact,
         "artifact not found: track `voice-9`"},
        {"artifact of another track",
         {{"voice-2", preview, {ModelSection::Pitch}}},
         FailureCode::InvalidProject,
         "model definition artifact has the wrong owner, stage, or codec"},
        {"artifact of another stage",
         {{"voice-1", pinned, {ModelSection::Pitch}}},
         FailureCode::InvalidProject,
         "model definition artifact has the wrong owner, stage, or codec"},
        {"unknown artifact",
         {{"voice-1", std::string(64, '0'), {}}},
         FailureCode::MissingArtifact,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both modes matter: without replace a partial write would add entries, and with replace
        // an early clear would lose the existing one.
        for (bool replace : {false, true}) {
            auto failed = l.engine.update_section_desired(c.items, replace);
            ASSERT_FALSE(failed.has_value());
            EXPECT_EQ(failed.error().code, c.code);
            // A case without a message checks the failure code alone.
            if (!c.message.empty()) {
                EXPECT_EQ(failed.error().message, c.message);
            }
            EXPECT_EQ(l.engine.sections().desired.size(), before);
        }
    }

    // The same key twice: the later item wins; an empty section list adds
    // nothing but is still checked.
    const std::vector<vs::ModelSectionsRequest> twice{
        {"voice-1", std::nullopt, {ModelSection::Pitch}},
        {"voice-1", preview, {ModelSection::Pitch}},
        {"voice-2", std::nullopt, {}}};
    ASSERT_TRUE(l.engine.update_section_desired(twice, false).has_value());
    // The timing entry from the start and one pitch entry: the two voice-1 items share a key, and
    // voice-2 contributes none.
    EXPECT_EQ(l.engine.sections().desired.size(), 2u);
    const DesiredSection& pitch = l.engine.sections().desired.at({"voice-1", ModelSection::Pitch});
    // The definition is that of the later item, which named the preview artifact.
    EXPECT_EQ(pitch.definition->pitch_seed, 7u);
    EXPECT_EQ(pitch.definition->model_path, fx::basic_voice().string());
    EXPECT_NE(pitch.identity, l.identity("voice-1", ModelSection::Timing));
    // Recording a wish sends no events by itself; they come with the reconcile, which this test
    // does not run again.
    EXPECT_TRUE(l.take().empty());
}

// A desired entry holds the committed definition it was resolved from, not
// a copy: once the chain reads a changed row (or forgets what it kept), the
// entry still loads what it was given, and a new wish takes the new row.
TEST(section_lifecycle, WishKeepsTheDefinitionItWasGiven) {
    Lifecycle l;
    ASSERT_TRUE(l.engine
                    .update_section_desired(
                        std::vector<vs::ModelSectionsRequest>{
                            {"voice-1", std::nullopt, {ModelSection::Timing, ModelSection::Pitch}},
                            {"voice-2", std::nullopt, {ModelSection::Pitch}}},
                        false)
                    .has_value());
    const auto given = l.engine.chain().definition("voice-1");
    ASSERT_TRUE(given.has_value());
    const std::string pitch = l.identity("voice-1", ModelSection::Pitch);

    // A changed seed is enough to give the pitch section another identity, and the stub records
    // the seed, so the loads show which definition they were given.
    VocalTrackDefinition reseeded = *given;
    reseeded.pitch_seed = given->pitch_seed + 5;
    auto ron = reseeded.to_ron_pretty();
    ASSERT_TRUE(ron.has_value());
    ASSERT_TRUE(l.engine.store().put_track_definition("voice-1", 2, *ron).has_value());
    // Proves that the chain already reads the new row. Without this the checks below would also
    // pass on a chain that merely answered with the old definition.
    auto changed = l.engine.chain().definition("voice-1");
    ASSERT_TRUE(changed.has_value()) << changed.error().message;
    ASSERT_EQ(changed->pitch_seed, given->pitch_seed + 5);
    l.engine.chain().take_committed();

    const DesiredSection& entry = l.engine.sections().desired.at({"voice-1", ModelSection::Pitch});
    EXPECT_EQ(entry.definition->pitch_seed, given->pitch_seed);
    EXPECT_EQ(entry.definition->model_path, given->model_path);
    ASSERT_TRUE(l.reconcile().has_value());
    // Three desired entries but two loads: the pitch sections of voice-1 and voice-2 have the same
    // identity. Both loads get the seed from before the change.
    EXPECT_EQ(l.stub.loads, (std::vector<ModelSection>{ModelSection::Timing, ModelSection::Pitch}));
    EXPECT_EQ(l.stub.seeds, (std::vector<std::uint32_t>(2, given->pitch_seed)));
    EXPECT_TRUE(l.engine.sections().resident.contains(pitch));

    // Asked again, voice-1 resolves the new row: another pitch section,
    // loaded with the new seed; voice-2 keeps the old one.
    ASSERT_TRUE(l.request({"voice-1"}, false, {ModelSection::Pitch}).has_value());
    EXPECT_NE(l.identity("voice-1", ModelSection::Pitch), pitch);
    EXPECT_EQ(l.identity("voice-2", ModelSection::Pitch), pitch);
    EXPECT_EQ(l.stub.seeds.back(), given->pitch_seed + 5);
    EXPECT_EQ(
        l.engine.sections().desired.at({"voice-1", ModelSection::Pitch}).definition->pitch_seed,
        given->pitch_seed + 5);
    // voice-1's timing, the old pitch section that voice-2 still owns, and the new one for
    // voice-1.
    EXPECT_EQ(l.engine.sections().resident.size(), 3u);
}

// A cancel during a load does not throw the loaded section away if it is wished for: it becomes
// resident and is announced, then the job stops before the next load. The wish keeps all four
// entries, so a later reconcile has the rest to do.
TEST(section_lifecycle, CancelledWhileLoading) {
    Lifecycle l;
    l.stub.cancel_at = 0;
    auto cancelled = l.request({"voice-1"}, false);
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error(), StudioFailure::cancelled());
    EXPECT_EQ(l.take(), loaded("voice-1", ModelSection::Timing, {"voice-1"}));
    EXPECT_EQ(l.stub.loads.size(), 1u);
    EXPECT_EQ(l.engine.sections().resident.size(), 1u);
    EXPECT_EQ(l.engine.sections().desired.size(), 4u);

    // A borrowed load that nobody wants is freed before the failure.
    Lifecycle b;
    b.stub.cancel_at = 0;
    const auto definition = b.engine.chain().definition("voice-1");
    ASSERT_TRUE(definition.has_value());
    // No wish was recorded for this engine, so the section has no owner when the cancel is
    // noticed. It goes straight from loading to Unloaded, with no Resident or Unloading text.
    auto acquired =
        b.engine.section_tables().acquire(test::request(), "voice-1", *definition, "f",
                                          ModelSection::Pitch, b.stub.token, b.events.sink());
    ASSERT_FALSE(acquired.has_value());
    EXPECT_EQ(acquired.error(), StudioFailure::cancelled());
    EXPECT_EQ(b.take(), (std::vector<std::string>{"voice-1 Pitch Queued", "voice-1 Pitch Loading",
                                                  "SingerLoading", "voice-1 Pitch Unloaded"}));
    EXPECT_TRUE(b.engine.sections().resident.empty());

    // Cancelled before: nothing is loaded, nothing said.
    auto early =
        b.engine.section_tables().acquire(test::request(), "voice-1", *definition, "f",
                                          ModelSection::Pitch, b.stub.token, b.events.sink());
    EXPECT_EQ(early.error(), StudioFailure::cancelled());
    EXPECT_TRUE(b.take().empty());
    EXPECT_EQ(b.stub.loads.size(), 1u);
}

TEST(section_lifecycle, FailedLoadsAndSends) {
    Lifecycle l;
    l.stub.fail_at = 1;
    auto failed = l.request({"voice-1"}, false);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "model file is unreadable");
    auto events = l.take();
    // Four texts for timing, and Queued, Loading and SingerLoading for pitch. The failed load gets
    // no closing section event; the failure is in the returned value.
    EXPECT_EQ(events.size(), 7u);  // timing loaded; pitch announced, nothing more
    EXPECT_EQ(l.engine.sections().resident.size(), 1u);
    // The next reconcile goes on where this one stopped.
    ASSERT_TRUE(l.reconcile().has_value());
    EXPECT_EQ(l.engine.sections().resident.size(), 4u);

    Lifecycle s;
    // The sink refuses an event that precedes the first load. The announcements are sent before
    // the loader is called, so a closed output stops the job with nothing loaded.
    s.events.fail_at = 1;
    auto unsent = s.request({"voice-1"}, false);
    ASSERT_FALSE(unsent.has_value());
    EXPECT_EQ(unsent.error(), (StudioFailure{FailureCode::Io, "studio stdout closed", true}));
    EXPECT_TRUE(s.stub.loads.empty());
}

TEST(section_lifecycle, StagesBorrowSections) {
    Lifecycle l;
    const auto definition = l.engine.chain().definition("voice-1");
    ASSERT_TRUE(definition.has_value());
    const auto fingerprint = singer_fingerprint(l.engine.store(), *definition);
    ASSERT_TRUE(fingerprint.has_value());
    // Borrows a section the way a stage does: with the definition and fingerprint at hand, and
    // without adding a desired entry.
    auto acquire = [&](ModelSection section) {
        return l.engine.section_tables().acquire(test::request(), "voice-1", *definition,
                                                 *fingerprint, section, l.stub.token,
                                                 l.events.sink());
    };

    // Not desired: loaded for the stage, freed after it without a word.
    auto identity = acquire(ModelSection::Timing);
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(l.take(), loaded("voice-1", ModelSection::Timing, {"voice-1"}));
    // The section is resident and voice-1 was told so, yet it has no owner, and that is what lets
    // with_section free it afterwards.
    EXPECT_TRUE(l.engine.sections().resident.at(*identity).owners.empty());
    EXPECT_EQ(acquire(ModelSection::Timing), identity);  // resident: no second load
    EXPECT_EQ(l.stub.loads.size(), 1u);
    // One with_section frees the section although it was acquired twice, so acquires are not
    // counted: a stage has to acquire again before its next use.
    auto ran = l.engine.section_tables().with_section<TimingModel>(
        *identity, [](const TimingModel&) -> std::expected<int, error::Error> { return 5; });
    EXPECT_EQ(ran, 5);
    EXPECT_TRUE(l.take().empty());
    EXPECT_TRUE(l.engine.sections().resident.empty());

    // Missing, and every wrong kind: the texts, the transient section released.
    auto missing = l.engine.section_tables().with_section<PitchModel>(
        "nothing", [](const PitchModel&) -> std::expected<int, error::Error> { return 1; });
    EXPECT_EQ(missing.error(), (StudioFailure{FailureCode::InvalidProject,
                                              "requested section is not resident", false}));
    // Each pair holds one kind and asks for another; the message names the kind asked for, not the
    // one held. Holding pitch and asking for timing gives "resident section is not timing".
    const std::vector<std::pair<ModelSection, std::string>> wrong{
        {ModelSection::Pitch, "resident section is not timing"},
        {ModelSection::Acoustic, "resident section is not pitch"},
        {ModelSection::Vocoder, "resident section is not acoustic"},
        {ModelSection::Timing, "resident section is not vocoder"},
    };
    for (const auto& [held, message] : wrong) {
        SCOPED_TRACE(message);
        auto id = acquire(held);
        ASSERT_TRUE(id.has_value());
        // Generic, so that one operation fits all four model types. Its value 1 must not come
        // back, since the kind is checked first.
        auto op = [](const auto&) -> std::expected<int, error::Error> { return 1; };
        std::expected<int, StudioFailure> result = std::unexpected(StudioFailure{});
        // The model type is a template argument and has to be known at compile time, hence a
        // branch per held kind instead of a table lookup.
        if (held == ModelSection::Pitch) {
            result = l.engine.section_tables().with_section<TimingModel>(*id, op);
        } else if (held == ModelSection::Acoustic) {
            result = l.engine.section_tables().with_section<PitchModel>(*id, op);
        } else if (held == ModelSection::Vocoder) {
            result = l.engine.section_tables().with_section<AcousticModel>(*id, op);
        } else {
            result = l.engine.section_tables().with_section<VocoderModel>(*id, op);
        }
        EXPECT_EQ(result.error(), (StudioFailure{FailureCode::InvalidProject, message, false}));
        EXPECT_TRUE(l.engine.sections().resident.empty());
    }

    // An engine error of the operation, also released; a desired section stays.
    ASSERT_TRUE(l.request({"voice-1"}, false, {ModelSection::Vocoder}).has_value());
    l.take();
    const std::string kept = l.identity("voice-1", ModelSection::Vocoder);
    EXPECT_EQ(acquire(ModelSection::Vocoder), kept);
    // The operation's own cancellation is translated into a studio failure with the matching code,
    // marked retryable. The section has an owner this time, so the release leaves it resident.
    auto cancelled = l.engine.section_tables().with_section<VocoderModel>(
        kept, [](const VocoderModel&) -> std::expected<int, error::Error> {
            return std::unexpected(error::Error(error::Cancelled{}));
        });
    EXPECT_EQ(cancelled.error().code, FailureCode::Cancelled);
    EXPECT_TRUE(cancelled.error().retryable);
    EXPECT_TRUE(l.engine.sections().resident.contains(kept));
    EXPECT_TRUE(l.take().empty());
}

// The helper alone, without tables: it sends exactly one event, addressed to the request, and
// hands a refused send back to its caller as the same Io failure that a reconcile reports.
TEST(section_lifecycle, EmitSectionState) {
    test::RecordingSink sink;
    ASSERT_TRUE(emit_section_state(test::request(), "voice-3", ModelSection::Acoustic,
                                   vs::ModelSectionLifecycleState::Unloading, sink.sink())
                    .has_value());
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0], vs::Event::for_request(
                                  test::request(), vs::EventKind::ModelSectionState{
                                                       "voice-3", ModelSection::Acoustic,
                                                       vs::ModelSectionLifecycleState::Unloading}));
    // Refuses from the first event on.
    test::RecordingSink closed(0);
    EXPECT_EQ(emit_section_state(test::request(), "voice-3", ModelSection::Acoustic,
                                 vs::ModelSectionLifecycleState::Unloading, closed.sink())
                  .error(),
              (StudioFailure{FailureCode::Io, "studio stdout closed", true}));
}

// The studio's timing stage on a real section: the timing loop with the
// stage's observer.
TEST(section_lifecycle, TimingLoopOnABorrowedSection) {
    test::captured_log();
    auto project = fx::FixtureProject::create();
    ASSERT_TRUE(project.has_value());
    // No loader is passed, so the engine uses its own and reads the fixture's timing model.
    StudioEngine engine(std::move(*project->open()));
    const auto definition = engine.chain().definition("voice-1");
    ASSERT_TRUE(definition.has_value());
    auto fingerprint = singer_fingerprint(engine.store(), *definition);
    ASSERT_TRUE(fingerprint.has_value());
    progress::CancellationToken token;
    test::RecordingSink sink;
    const EventSink send = sink.sink();
    const vs::Request request = test::request();

    // Every run acquires the section anew, because with_section frees it at the end: no wish was
    // recorded here.
    auto run = [&](const score::Score& score) {
        auto identity = engine.section_tables().acquire(
            request, "voice-1", *definition, *fingerprint, ModelSection::Timing, token, send);
        EXPECT_TRUE(identity.has_value());
        StudioObserver observer("Test CPU*1", request, "voice-1", token, send);
        // Drops the events of the load, so that what is left in the sink comes from the inference
        // alone.
        sink.events.clear();
        return engine.section_tables().with_section<TimingModel>(
            identity.value_or(""),
            [&](const TimingModel& model) { return model.infer_with_observer(score, observer); });
    };
    auto metrics = [&] {
        std::vector<vs::EventKind::InferenceMetric> out;
        for (const vs::Event& e : sink.events) {
            if (const auto* m = e.kind.get_if<vs::EventKind::InferenceMetric>()) {
                out.push_back(*m);
            }
        }
        return out;
    };

    // Labels with nothing but pauses and silence leave the timing model nothing to do: they come
    // back unchanged, and no metric is sent.
    auto pauses = score::Score::parse_lab_from(
        "0 2000000 xx-pau+xx/E:xx]\n2000000 5000000 xx-sil+xx/E:xx]\n", "input");
    ASSERT_TRUE(pauses.has_value());
    auto unchanged = run(*pauses);
    ASSERT_TRUE(unchanged.has_value()) << unchanged.error().message;
    EXPECT_TRUE(metrics().empty());
    EXPECT_EQ(unchanged->labels, pauses->labels);

    auto song = score_for_definition(*definition);
    ASSERT_TRUE(song.has_value());
    auto timed = run(*song);
    ASSERT_TRUE(timed.has_value()) << timed.error().message;
    const auto sent = metrics();
    // The whole song goes through the model in one run, which reports one metric with the counts
    // of that run's phones and notes.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].device, "Test CPU*1");
    EXPECT_EQ(sent[0].process, vs::InferenceProcess::Timing);
    EXPECT_EQ(sent[0].phones, 4u);
    EXPECT_EQ(sent[0].notes, 2u);
    EXPECT_TRUE(engine.sections().resident.empty());
}

}  // namespace
}  // namespace quorvantel::studio
