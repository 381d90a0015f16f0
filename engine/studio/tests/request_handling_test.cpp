// StudioEngine::handle over a recording sink: the handshake, the revision
// check of every kind, the description of stored artifacts, the section
// requests and a failing sink.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "quorvantel/studio/engine.hpp"
#include "quorvantel/studio/testing/fixture_project.hpp"
#include "studio_support.hpp"
#include "velmora/studio/constants.hpp"

namespace quorvantel::studio {
namespace {

namespace fx = testing;
namespace vs = velmora::studio;
using vs::FailureCode;
using vs::RequestKind;

// The tests in this file share this token and none of them cancels it, so a refusal they see comes
// from the request, the store or the sink.
const progress::CancellationToken kNoCancel;

// Takes the request that test::request builds and replaces only its revision. A new memory store
// is at revision 0, so 0 is current there and another number is stale for the kinds that check it.
vs::Request at_revision(vs::RequestKind kind, std::uint64_t revision) {
    vs::Request r = test::request(std::move(kind));
    r.revision = revision;
    return r;
}

// On a mismatch this records a failure without ending the test and returns a default K, so the
// caller can go on reading fields; K must therefore be default constructible. The fallback is
// static because it is returned by reference. On a match the reference points into `event`, which
// must outlive it.
template <class K>
const K& kind_of(const vs::Event& event) {
    const K* kind = event.kind.get_if<K>();
    EXPECT_NE(kind, nullptr) << "event " << event.kind.index();
    static const K none{};
    return kind != nullptr ? *kind : none;
}

TEST(studio_handle, Handshake) {
    struct Case {
        const char* name;
        std::string client;
        std::string version;
    };
    const std::vector<Case> refused{
        {"older version", "velmora", "0.1.0"},
        {"other client", "velmorax", std::string(vs::engine_version)},
        {"version with a trailing blank", "velmora", std::string(vs::engine_version) + " "},
    };
    // Client and version are each compared exactly: one letter more in the name or one blank after
    // the version is enough for a refusal. Each case gets its own engine, so no case depends on
    // the one before.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        StudioEngine engine(test::memory_store());
        test::RecordingSink sink;
        auto handled = engine.handle(test::request(RequestKind::Handshake{c.client, c.version}),
                                     kNoCancel, sink.sink());
        ASSERT_FALSE(handled.has_value());
        // The whole failure is compared, text included. The first case gives "incompatible studio
        // client `velmora` 0.1.0; engine requires velmora 0.1.0-beta.1", and false means that
        // repeating the request will not help.
        EXPECT_EQ(handled.error(),
                  (StudioFailure{FailureCode::ProtocolMismatch,
                                 "incompatible studio client `" + c.client + "` " + c.version +
                                     "; engine requires velmora 0.1.0-beta.1",
                                 false}));
        // A refusal travels only in the return value; the sink gets nothing.
        EXPECT_TRUE(sink.events.empty());
    }

    // A matching handshake needs no current revision.
    StudioEngine engine(test::memory_store());
    test::RecordingSink sink;
    // The store is at 0, so 41 would be stale for a kind that checks it. It also shows below that
    // events carry the request's revision and not the store's.
    const vs::Request hello =
        at_revision(RequestKind::Handshake{"velmora", std::string(vs::engine_version)}, 41);
    ASSERT_TRUE(engine.handle(hello, kNoCancel, sink.sink()).has_value());
    // Fatal on purpose, since the lines below index both events.
    ASSERT_EQ(sink.events.size(), 2u);
    const auto& ready = kind_of<vs::EventKind::HandshakeReady>(sink.events[0]);
    EXPECT_EQ(ready.engine_version, "0.1.0-beta.1");
    // Only the count is pinned, so adding or dropping a capability means changing this number.
    EXPECT_EQ(ready.capabilities.size(), 11u);
    EXPECT_EQ(kind_of<vs::EventKind::Completed>(sink.events[1]).artifact_id, std::nullopt);
    for (const vs::Event& event : sink.events) {
        EXPECT_EQ(event.request_id, hello.request_id);
        EXPECT_EQ(event.revision, 41u);
    }
}

// Several payloads would fail for reasons of their own: no artifact "0000" is stored, the seed
// 16777216 is one above the limit and the export folder does not exist. Getting the stale failure
// for them too shows that the revision is compared before the payload is looked at. A new kind
// that depends on the revision belongs in this list.
TEST(studio_handle, EveryKindChecksTheRevisionFirst) {
    const std::vector<vs::RequestKind> kinds{
        RequestKind::EnsureStage{"voice-1", vs::Stage::Stem},
        RequestKind::EnsureStage{"voice-1", vs::Stage::Mix},
        RequestKind::PreviewTimingPitch{"voice-1", "0000", true},
        RequestKind::RegenerateF0{"voice-1", 3, 16777216},
        RequestKind::DescribeArtifact{"0000"},
        RequestKind::ModelLoad{{{"voice-1", std::nullopt}}},
        RequestKind::ModelKeepAlive{},
        RequestKind::ExportMix{"/nonexistent/folder/mix.wav"},
        RequestKind::ModelSectionsLoad{{{"voice-1", std::nullopt, {ModelSection::Pitch}}}},
        RequestKind::ModelSectionsUnload{{{"voice-1", {ModelSection::Pitch}}}},
        RequestKind::ModelSectionsKeepAlive{},
    };
    for (const vs::RequestKind& kind : kinds) {
        SCOPED_TRACE(kind.index());
        StudioEngine engine(test::memory_store());  // revision 0
        test::RecordingSink sink;
        // The request is ahead of the store here, 1 against 0, so the check has to be for
        // equality; refusing only older revisions would let these through.
        auto handled = engine.handle(at_revision(kind, 1), kNoCancel, sink.sink());
        ASSERT_FALSE(handled.has_value());
        EXPECT_EQ(handled.error(), StudioFailure::stale());
        // The line above compares with whatever stale() returns, so it would still pass if stale()
        // changed its flag. This pins the flag itself.
        EXPECT_TRUE(handled.error().retryable);
        EXPECT_TRUE(sink.events.empty());
    }
}

// For these two kinds handle succeeds without doing anything visible: revision 9 against a store
// at 0 is not refused, and not even a Completed event is sent.
TEST(studio_handle, CancelAndShutdownBelongToTheLoop) {
    for (const vs::RequestKind& kind : {vs::RequestKind(RequestKind::CancelJob{"job-1"}),
                                        vs::RequestKind(RequestKind::Shutdown{})}) {
        StudioEngine engine(test::memory_store());
        test::RecordingSink sink;
        EXPECT_TRUE(engine.handle(at_revision(kind, 9), kNoCancel, sink.sink()).has_value());
        EXPECT_TRUE(sink.events.empty());
    }
}

TEST(studio_handle, SinkFailingOnTheFirstEventIsRetryableIo) {
    StudioEngine engine(test::memory_store());
    // With 0 the sink refuses its first event. A matching handshake would send two events, so the
    // single attempt checked below shows that handle stops at the first failed send.
    test::RecordingSink sink(0);
    auto handled = engine.handle(
        test::request(RequestKind::Handshake{"velmora", std::string(vs::engine_version)}),
        kNoCancel, sink.sink());
    ASSERT_FALSE(handled.has_value());
    EXPECT_EQ(handled.error(), (StudioFailure{FailureCode::Io, "studio stdout closed", true}));
    EXPECT_EQ(sink.attempts, 1u);
}

// ---- DescribeArtifact -----------------------------------------------------------------

TEST(studio_handle, DescribeArtifact) {
    StudioEngine engine(test::memory_store());
    // The artifacts are written straight into the engine's own store, where handle looks them up.
    // Writing them does not move the revision, so the requests below can use 0.
    const auto& store = engine.store();
    // The cache key is built from the stage, so "mel" is stored under "mel-key" and no two stages
    // collide. The payload "ok" is not valid zstd data, yet entries labelled "f32le+zstd" are
    // described all the same: a description needs the stored labels and not the content. A failed
    // write returns an empty id, and the test goes on.
    auto put = [&](std::string_view stage, std::string_view codec) {
        const std::array<std::uint8_t, 2> payload{'o', 'k'};
        auto stored = store.put_cache({"voice-1", stage, std::string(stage) + "-key", "velmora",
                                       codec, "(parents:[],)", payload});
        EXPECT_TRUE(stored.has_value());
        return stored.has_value() ? stored->artifact_id : std::string();
    };
    const std::array<float, 4> samples{0.0F, 0.25F, -0.25F, 0.0F};
    // The caller passes the owner, because a mix is stored under "__mix__" and not under a voice.
    auto audio = [&](velmora::store::AudioRole role, std::string_view track) {
        auto stored = store.put_audio(track, role, 48000, 1, "(key:\"k\",)", samples);
        EXPECT_TRUE(stored.has_value());
        return stored.value_or("");
    };

    struct Described {
        const char* name;
        std::string id;
        std::string track;
        vs::Stage stage;
        std::string codec;
        std::string provenance;
    };
    // The stored stage names "labels" and "raw_f0" must come back as PhonePlan and PredictedF0.
    // Audio is reported with the codec "flac", although put_audio is given none, and its stage
    // follows from its role. Provenance comes back word for word. The initializers run in order,
    // so all five artifacts exist before the first request.
    const std::vector<Described> found{
        {"old labels", put("labels", "utf8"), "voice-1", vs::Stage::PhonePlan, "utf8",
         "(parents:[],)"},
        {"old raw F0", put("raw_f0", "f32le+zstd"), "voice-1", vs::Stage::PredictedF0, "f32le+zstd",
         "(parents:[],)"},
        {"mel", put("mel", "f32le+zstd"), "voice-1", vs::Stage::Mel, "f32le+zstd", "(parents:[],)"},
        {"stem", audio(velmora::store::AudioRole::Stem, "voice-1"), "voice-1", vs::Stage::Stem,
         "flac", "(key:\"k\",)"},
        {"mix", audio(velmora::store::AudioRole::Mix, "__mix__"), "__mix__", vs::Stage::Mix, "flac",
         "(key:\"k\",)"},
    };
    for (const Described& c : found) {
        SCOPED_TRACE(c.name);
        test::RecordingSink sink;
        ASSERT_TRUE(
            engine
                .handle(at_revision(RequestKind::DescribeArtifact{c.id}, 0), kNoCancel, sink.sink())
                .has_value());
        ASSERT_EQ(sink.events.size(), 2u);
        EXPECT_EQ(
            kind_of<vs::EventKind::ArtifactDescription>(sink.events[0]),
            (vs::EventKind::ArtifactDescription{c.id, c.track, c.stage, c.codec, c.provenance}));
        // Completed repeats the id that was asked for, even though the request created nothing.
        EXPECT_EQ(kind_of<vs::EventKind::Completed>(sink.events[1]).artifact_id, c.id);
    }

    struct Refused {
        const char* name;
        std::string id;
        StudioFailure failure;
    };
    // The first two artifacts are stored without complaint and refused only when described: one
    // has a stage name with no counterpart, the other a role that no stage produces. An id that
    // matches nothing is reported as missing audio, with a code of its own.
    const std::vector<Refused> refused{
        {"stage foo",
         put("foo", "utf8"),
         {FailureCode::InvalidProject, "unknown stage `foo`", false}},
        {"reference clip",
         audio(velmora::store::AudioRole::Reference, "voice-1"),
         {FailureCode::InvalidProject, "reference audio is not a generated artifact", false}},
        {"nothing stored",
         std::string(64, 'a'),
         {FailureCode::MissingArtifact, "artifact not found: audio `" + std::string(64, 'a') + "`",
          false}},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        test::RecordingSink sink;
        auto handled = engine.handle(at_revision(RequestKind::DescribeArtifact{c.id}, 0), kNoCancel,
                                     sink.sink());
        ASSERT_FALSE(handled.has_value());
        EXPECT_EQ(handled.error(), c.failure);
        EXPECT_TRUE(sink.events.empty());
    }
}

// ---- section requests -------------------------------------------------------------------

// A project with two committed voices on the same test voice and settings,
// so that their sections share identities.
struct TwoVoices {
    // Members are destroyed in reverse order, so the engine, with the store it opened from this
    // project, goes before the project does. Keep this order.
    fx::FixtureProject project;
    StudioEngine engine;
    std::uint64_t revision = 0;
};

// Both tracks get the same notes and the same basic voice and differ only in their track id. The
// checks here are EXPECT because ASSERT can be used only in functions that return void.
TwoVoices two_voices() {
    fx::FixtureOptions options;
    for (const char* track : {"voice-1", "voice-2"}) {
        options.tracks.push_back({track, fx::two_notes_definition(track, fx::basic_voice())});
    }
    options.pin_selected_f0 = false;
    auto project = fx::FixtureProject::create(std::move(options));
    EXPECT_TRUE(project.has_value()) << project.error().display();
    auto store = project->open();
    EXPECT_TRUE(store.has_value());
    StudioEngine engine(std::move(*store));
    // Read before the return statement, whose braces are evaluated from left to right: by the time
    // the third member is filled, the engine has been moved from.
    const std::uint64_t revision = engine.store().revision().value_or(0);
    return {std::move(*project), std::move(engine), revision};
}

// One entry for each row of the desired table, in table order and with repeats. With both voices
// loaded that is eight entries but four distinct identities.
std::vector<std::string> identities(const StudioEngine& engine) {
    std::vector<std::string> out;
    for (const auto& [key, desired] : engine.sections().desired) {
        out.push_back(desired.identity);
    }
    return out;
}

TEST(studio_handle, ModelKeepAliveListsEachDesiredIdentityOnce) {
    TwoVoices rig = two_voices();
    StudioEngine& engine = rig.engine;

    test::RecordingSink empty;
    ASSERT_TRUE(engine
                    .handle(at_revision(RequestKind::ModelKeepAlive{}, rig.revision), kNoCancel,
                            empty.sink())
                    .has_value());
    // An empty keep-alive still answers with a list, an empty one, before Completed.
    ASSERT_EQ(empty.events.size(), 2u);
    EXPECT_TRUE(kind_of<vs::EventKind::ModelKeepAlive>(empty.events[0]).model_keys.empty());
    EXPECT_EQ(kind_of<vs::EventKind::Completed>(empty.events[1]).artifact_id, std::nullopt);

    test::RecordingSink both;
    const vs::Request keep = at_revision(
        RequestKind::ModelKeepAlive{{{"voice-1", std::nullopt}, {"voice-2", std::nullopt}}},
        rig.revision);
    ASSERT_TRUE(engine.handle(keep, kNoCancel, both.sink()).has_value());
    // Two voices with four sections each: the table has a row per voice and section, even where
    // the identities are equal.
    ASSERT_EQ(engine.sections().desired.size(), 8u);
    std::vector<std::string> expected = identities(engine);
    // std::ranges::unique drops only neighbouring repeats, so the sort has to come first. It also
    // fixes the order that the event must list the identities in.
    std::ranges::sort(expected);
    expected.erase(std::ranges::unique(expected).begin(), expected.end());
    ASSERT_EQ(expected.size(), 4u);  // one per section kind, shared by both voices
    // Loading the sections may send events first, so the list is looked up as the last but one,
    // right before Completed. At least two events are needed for that index.
    ASSERT_GE(both.events.size(), 2u);
    EXPECT_EQ(
        kind_of<vs::EventKind::ModelKeepAlive>(both.events[both.events.size() - 2]).model_keys,
        expected);
    EXPECT_TRUE(both.events.back().kind.holds<vs::EventKind::Completed>());
    // Residency goes by identity: eight desired rows need only four loaded sections.
    EXPECT_EQ(engine.sections().resident.size(), 4u);

    // ModelLoad adds to the table and lists nothing.
    test::RecordingSink load;
    ASSERT_TRUE(
        engine
            .handle(at_revision(RequestKind::ModelLoad{{{"voice-1", std::nullopt}}}, rig.revision),
                    kNoCancel, load.sink())
            .has_value());
    // The sections of voice-1 were desired already, so the table stays at eight rows. Had the
    // request replaced the table, four would be left.
    EXPECT_EQ(engine.sections().desired.size(), 8u);
    for (const vs::Event& event : load.events) {
        EXPECT_FALSE(event.kind.holds<vs::EventKind::ModelKeepAlive>());
    }
}

TEST(studio_handle, SectionRequestsSendNoKeepAliveList) {
    TwoVoices rig = two_voices();
    StudioEngine& engine = rig.engine;

    test::RecordingSink keep;
    ASSERT_TRUE(engine
                    .handle(at_revision(
                                RequestKind::ModelSectionsKeepAlive{
                                    {{"voice-1", std::nullopt, {ModelSection::Timing}}}},
                                rig.revision),
                            kNoCancel, keep.sink())
                    .has_value());
    ASSERT_FALSE(keep.events.empty());
    for (const vs::Event& event : keep.events) {
        EXPECT_FALSE(event.kind.holds<vs::EventKind::ModelKeepAlive>());
    }
    EXPECT_TRUE(keep.events.back().kind.holds<vs::EventKind::Completed>());
    // One voice and one section make one row, unlike the model requests, which add all four
    // sections of a voice.
    ASSERT_EQ(engine.sections().desired.size(), 1u);
    const std::vector<std::string> desired = identities(engine);

    // Unloading what nobody desires changes nothing and completes.
    test::RecordingSink unload;
    // The Timing section of voice-2 has the same identity as the one voice-1 desires. Unloading
    // goes by voice and section and not by identity, so the row of voice-1 and its loaded section
    // must survive.
    ASSERT_TRUE(engine
                    .handle(at_revision(
                                RequestKind::ModelSectionsUnload{
                                    {{"voice-2", {ModelSection::Timing, ModelSection::Acoustic}}}},
                                rig.revision),
                            kNoCancel, unload.sink())
                    .has_value());
    ASSERT_EQ(unload.events.size(), 1u);
    EXPECT_TRUE(unload.events[0].kind.holds<vs::EventKind::Completed>());
    EXPECT_EQ(identities(engine), desired);
    EXPECT_EQ(engine.sections().resident.size(), 1u);

    // Unloading the desired one frees it.
    test::RecordingSink freed;
    ASSERT_TRUE(
        engine
            .handle(
                at_revision(RequestKind::ModelSectionsUnload{{{"voice-1", {ModelSection::Timing}}}},
                            rig.revision),
                kNoCancel, freed.sink())
            .has_value());
    // The last row that desired this identity is gone, so the section leaves the resident set
    // within the same request.
    EXPECT_TRUE(engine.sections().desired.empty());
    EXPECT_TRUE(engine.sections().resident.empty());
    EXPECT_TRUE(freed.events.back().kind.holds<vs::EventKind::Completed>());
}

}  // namespace
}  // namespace quorvantel::studio
