#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "project_fixture.hpp"
#include "velmora/json/value.hpp"
#include "velmora/project/render_phone_events.hpp"
#include "velmora/project/render_source.hpp"

namespace velmora::project {
namespace {

namespace fs = std::filesystem;

using testing::ProjectFixture;
using testing::song;
using testing::sung;

class RenderSource : public ProjectFixture {};

// The canonical form of a folder under the models folder.
std::string canonical_in(const fs::path& models, std::string_view name) {
    return fs::canonical(models / name).string();
}

TEST_F(RenderSource, TheModelFolderComesFromThePathOrTheCastId) {
    struct Case {
        std::string name;
        std::string model_path;
        std::string cast_id;
        std::optional<std::string> rename;  // VOICE1 renamed to this first
        std::function<std::string(const fs::path& models)> folder;
    };
    const auto in_models = [](std::string name) {
        return [name](const fs::path& models) { return canonical_in(models, name); };
    };
    const auto none = [](const fs::path&) { return std::string(); };
    const Case cases[] = {
        {"a Windows path names the folder in the models folder", "D:\\other\\VOICE1", "", {},
         in_models("VOICE1")},
        {"white space around the path", " \t/elsewhere/VOICE1/ ", "", {}, in_models("VOICE1")},
        {"another letter case on disk", "VOICE1", "", "voice1", in_models("voice1")},
        {"the exact name wins over another case", "voice1", "", {}, in_models("VOICE1")},
        {"a root names no model", "/", "", {}, none},
        {"a final .. names no model", "x/..", "", {}, none},
        {"a missing folder stays as joined", "ALTO", "", {},
         [](const fs::path& models) { return (models / "ALTO").string(); }},
        {"a blank path takes the cast id's model", "  ", "vudazide.voice1", {},
         in_models("VOICE1")},
        {"a cast id that is no single component", "", "vudazide.../VOICE1", {}, none},
        {"neither gives no model", "", "", {}, none},
    };
    for (const Case& c : cases) {
        if (c.rename) {
            fs::rename(models() / "VOICE1", models() / *c.rename);
        }
        score::ScoreDocument doc = song({sung(1, 0, 480, "la")});
        doc.casts[0].model_path = c.model_path;
        doc.casts[0].cast_id = c.cast_id;
        auto source = vocal_render_source(doc, {}, 1);
        ASSERT_TRUE(source) << c.name << ": " << source.error().display();
        EXPECT_EQ(source->definition.model_path, c.folder(models())) << c.name;
        if (c.rename) {
            fs::rename(models() / *c.rename, models() / "VOICE1");
        }
    }
    // The case-insensitive match for the case "voice1": the exact folder won.
    fs::create_directories(models() / "voice1");
    EXPECT_EQ(canonical_model_path("voice1"), fs::path(canonical_in(models(), "voice1")));
    EXPECT_EQ(canonical_model_path(" "), fs::path());
}

TEST_F(RenderSource, ModelMetadataFallsBackFileByFile) {
    struct Case {
        std::string name;
        std::optional<std::string> model_toml;
        std::optional<std::string> info_toml;
        std::optional<std::string> id;
        std::optional<std::string> version;
    };
    const Case cases[] = {
        {"an id that is no string gives the folder name", "id = 42\n", "version = \"0.9\"\n",
         "voice1", "0.9"},
        {"both from velmora-model.toml", "id = \"alto\"\nversion = \"2.1\"\n",
         "version = \"0.9\"\n", "alto", "2.1"},
        {"a broken file counts as absent", "id = \n", "version = \"0.9\"\n", "voice1", "0.9"},
        {"a version that is no string", "version = 3\n", "version = 4\n", "voice1", {}},
        {"no files", {}, {}, "voice1", {}},
    };
    for (const Case& c : cases) {
        fs::remove(models() / "VOICE1" / "velmora-model.toml");
        fs::remove(models() / "VOICE1" / "info.toml");
        if (c.model_toml) {
            data.file("models/VOICE1/velmora-model.toml", *c.model_toml);
        }
        if (c.info_toml) {
            data.file("models/VOICE1/info.toml", *c.info_toml);
        }
        score::ScoreDocument doc = song({sung(1, 0, 480, "la")});
        doc.casts[0].model_path = "VOICE1";
        auto source = vocal_render_source(doc, {}, 1);
        ASSERT_TRUE(source) << c.name << ": " << source.error().display();
        EXPECT_EQ(source->definition.model_id, c.id) << c.name;
        EXPECT_EQ(source->definition.model_version, c.version) << c.name;
    }
    // Without a model folder nothing is read: no id, not even a folder name.
    score::ScoreDocument doc = song({sung(1, 0, 480, "la")});
    auto source = vocal_render_source(doc, {}, 1);
    ASSERT_TRUE(source) << source.error().display();
    EXPECT_EQ(source->definition.model_path, "");
    EXPECT_EQ(source->definition.model_id, std::nullopt);
    EXPECT_EQ(source->definition.model_version, std::nullopt);
}

language::PlannedPhone planned(std::string phone, std::int64_t start, std::int64_t end,
                               std::string owner = "n1") {
    language::PlannedPhone p;
    p.id = owner + "." + phone;
    p.owner_id = std::move(owner);
    p.phone = std::move(phone);
    p.role = language::PhoneRole::Anchor;
    p.start_100ns = start;
    p.end_100ns = end;
    return p;
}

// A module may end its plan on a sung phone; the events then get a rest.
TEST_F(RenderSource, PhoneEventsEndOnARest) {
    struct Case {
        std::string name;
        language::PhonePlan plan;
        std::string events;  // "phone start-end" each
    };
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const Case cases[] = {
        {"a sung last phone is stretched by at most 0.3 s",
         {.phones = {planned("a", 0, 10'000'000)}},
         "a 0-13000000, pau 13000000-23000000"},
        {"a short last phone by half its length",
         {.phones = {planned("a", 0, 1'000'000)}},
         "a 0-1500000, pau 1500000-11500000"},
        {"an odd length rounds the stretch down",
         {.phones = {planned("k", 0, 3), planned("a", 3, 6)}},
         "k 0-3, a 3-7, pau 7-10000007"},
        {"an empty last phone is not stretched",
         {.phones = {planned("a", 5, 5)}},
         "a 5-5, pau 5-10000005"},
        {"pau ends it already", {.phones = {planned("a", 0, 10), planned("pau", 10, 20)}},
         "a 0-10, pau 10-20"},
        {"sil ends it already", {.phones = {planned("sil", 0, 10)}}, "sil 0-10"},
        {"br ends it already", {.phones = {planned("br", 0, 10)}}, "br 0-10"},
        {"Pau is no rest", {.phones = {planned("Pau", 0, 2)}}, "Pau 0-3, pau 3-10000003"},
        {"the ends saturate", {.phones = {planned("a", max - 4, max - 2)}},
         fmt::format("a {}-{}, pau {}-{}", max - 4, max - 1, max - 1, max)},
        {"no phones, no rest", {}, ""},
    };
    for (const Case& c : cases) {
        const std::vector<sinsy::PhoneEvent> events =
            render_phone_events(song({sung(1, 0, 480, "la")}), c.plan);
        std::string text;
        for (const sinsy::PhoneEvent& e : events) {
            text += fmt::format("{}{} {}-{}", text.empty() ? "" : ", ", e.phone, e.start_100ns,
                                e.end_100ns);
        }
        EXPECT_EQ(text, c.events) << c.name;
    }
}

TEST_F(RenderSource, PhoneEventsCarryTheOwnerNoteAndTheRestIsAGapBreath) {
    score::ScoreDocument doc = song({sung(1, 0, 480, "la", 0, 60), sung(2, 480, 960, "la", 0, 0)});
    doc.tempo_map = {{0, 120.0}, {480, 60.0}};
    language::PhonePlan plan;
    plan.phones = {planned("a", 0, 5'000'000, "n2"), planned("x", 7, 9, "gap-1")};
    plan.phones[1].owner_kind = language::PhoneOwnerKind::Gap;
    plan.phones[1].source_index = 2;
    plan.phones[1].source_count = 3;
    plan.phones[1].ghost = true;
    plan.phones[1].vacuum = true;
    const std::vector<sinsy::PhoneEvent> events = render_phone_events(doc, plan);
    ASSERT_EQ(events.size(), 3u);

    sinsy::PhoneEvent owned;
    owned.phone = "a";
    owned.owner_id = "n2";
    owned.note_name = "C-1";
    owned.phone_id = "n2.a";
    owned.start_100ns = 0;
    owned.end_100ns = 5'000'000;
    owned.plan_start_100ns = 0;
    owned.plan_end_100ns = 5'000'000;
    owned.note_start_100ns = 5'000'000;   // 0.5 s at 120 bpm
    owned.note_end_100ns = 15'000'000;    // then one beat at 60 bpm
    owned.role = language::PhoneRole::Anchor;
    EXPECT_EQ(events[0], owned);

    sinsy::PhoneEvent ownerless = owned;
    ownerless.phone = "x";
    ownerless.owner_id = "gap-1";
    ownerless.note_name = "xx";
    ownerless.phone_id = "gap-1.x";
    ownerless.start_100ns = ownerless.plan_start_100ns = ownerless.note_start_100ns = 7;
    ownerless.end_100ns = 10;  // stretched by one
    ownerless.plan_end_100ns = ownerless.note_end_100ns = 9;
    ownerless.source_index = 2;
    ownerless.source_count = 3;
    ownerless.owner_kind = language::PhoneOwnerKind::Gap;
    ownerless.ghost = ownerless.vacuum = true;
    EXPECT_EQ(events[1], ownerless);

    sinsy::PhoneEvent rest;
    rest.phone = "pau";
    rest.owner_id = "gap-1";
    rest.note_name = "xx";
    rest.phone_id = "trail-pau";
    rest.start_100ns = rest.plan_start_100ns = rest.note_start_100ns = 10;
    rest.end_100ns = rest.plan_end_100ns = rest.note_end_100ns = 10'000'010;
    rest.source_index = 0;
    rest.source_count = 1;
    rest.owner_kind = language::PhoneOwnerKind::Gap;
    rest.role = language::PhoneRole::Breath;
    EXPECT_EQ(events[2], rest);

    // A note label for every pitch class, and the octave.
    std::string labels;
    for (std::uint8_t key : {60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 0, 127}) {
        score::ScoreDocument one = song({sung(1, 0, 480, "la", 0, key)});
        labels += render_phone_events(one, {.phones = {planned("a", 0, 1)}})[0].note_name + " ";
    }
    EXPECT_EQ(labels, "C4 Db4 D4 Eb4 E4 F4 Gb4 G4 Ab4 A4 Bb4 B4 C-1 G9 ");
}

// The events of a real module's plan: lang.vi.test ends on its own rest.
TEST_F(RenderSource, TheTestModulesPlanEndsOnItsOwnRest) {
    auto source = vocal_render_source(song({sung(1, 0, 960, "la")}), {}, 1);
    ASSERT_TRUE(source) << source.error().display();
    std::string text;
    for (const sinsy::PhoneEvent& e : source->phone_events) {
        text += fmt::format("{}{} {} {}-{} {}", text.empty() ? "" : ", ", e.phone, e.phone_id,
                            e.start_100ns, e.end_100ns, e.note_name);
    }
    EXPECT_EQ(text, "r n1.0 0-600000 C4, a n1.1 600000-10000000 C4, "
                    "pau tail-rest.0 10000000-15000000 xx");
    EXPECT_EQ(source->track_id, "voice-1");
}

}  // namespace
}  // namespace velmora::project
