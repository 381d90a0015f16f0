/*
 * Checks how IoRegistry picks an adapter and what it reports when none fits, and how plugin
 * adapters behave inside it. Stub adapters with scripted answers write each call to a shared log,
 * so the table cases can check both the outcome and which adapters were asked, in what order.
 * Later tests use the real PluginIoAdapter and the built-in adapters, round-tripping an empty
 * score through each built-in. The last test pins the text and numeric values of IoError.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "velmora/im_export/io_registry.hpp"
#include "velmora/im_export/plugin_io_adapter.hpp"
#include "velmora/im_export/plugin_io_registry.hpp"

namespace velmora::im_export {
namespace {

// Who was asked what, in order: "probe a", "import a", "export a".
using CallLog = std::vector<std::string>;

struct StubSpec {
    std::string id;
    // Without a value the stub declines to answer, which is different from answering with
    // confidence 0.
    std::optional<std::uint8_t> confidence;  // its probe answer, whatever the input
    // Makes import and export both fail; probing is unaffected, so a failing stub can still be the
    // one chosen.
    bool fails = false;
    std::string label = {};  // tells two stubs of one id apart
};

// Logs each call before deciding its answer, so declined probes and failed reads show up too. It
// ignores bytes, hints and documents, which leaves the registry's choice as the only thing that
// can vary.
class StubAdapter final : public IoAdapter {
  public:
    StubAdapter(StubSpec spec, std::shared_ptr<CallLog> log)
        : spec_(std::move(spec)), log_(std::move(log)) {
        // Most cases give no label, and then the log and the outcome show the id.
        if (spec_.label.empty()) {
            spec_.label = spec_.id;
        }
    }

    std::string_view id() const override { return spec_.id; }

    std::optional<ProbeResult> probe(std::span<const std::uint8_t>,
                                     const FormatHint&) const override {
        log_->push_back("probe " + spec_.label);
        if (!spec_.confidence) {
            return std::nullopt;
        }
        return ProbeResult{spec_.id, spec_.label, *spec_.confidence};
    }

    std::expected<ImportResult, IoError> import_score(std::span<const std::uint8_t>,
                                                      const ImportOptions&) const override {
        log_->push_back("import " + spec_.label);
        if (spec_.fails) {
            // The label in the message lets a case see whose failure came back.
            return std::unexpected(IoError::failed(spec_.label + " could not read it"));
        }
        // An empty document is enough, because the cases only read the label of the result.
        return ImportResult{{}, {}, spec_.id, spec_.label};
    }

    std::expected<ExportResult, IoError> export_score(const score::ScoreDocument&,
                                                      const FormatHint&) const override {
        log_->push_back("export " + spec_.label);
        if (spec_.fails) {
            return std::unexpected(IoError::failed(spec_.label + " could not write it"));
        }
        return ExportResult{{1, 2}, {}, spec_.id, spec_.label};
    }

  private:
    StubSpec spec_;
    // Shared by all stubs of one registry and the test, so calls to different adapters land in a
    // single sequence. The methods are const, yet may append, since only the pointer is const
    // there, not the log.
    std::shared_ptr<CallLog> log_;
};

enum class Op { Import, Export };

// One registry set-up, one request and what must follow. The hint goes into the import options or
// straight to the export call, depending on `op`.
struct RegistryCase {
    const char* name;
    std::vector<StubSpec> adapters;  // registered in this order
    Op op;
    FormatHint hint;
    // "label" of the adapter whose result came back, or "kind: message".
    std::string outcome;
    // The complete sequence, compared exactly: an extra probe or a second attempt fails the case.
    CallLog calls;
    std::vector<std::string> order = {};  // labels after registration, when checked
};

void PrintTo(const RegistryCase& c, std::ostream* os) {
    *os << c.name;
}

// Every kind other than Unsupported reads as Failed.
std::string kind_text(IoError::Kind kind) {
    return kind == IoError::Kind::Unsupported ? "Unsupported" : "Failed";
}

class IoRegistryChoice : public ::testing::TestWithParam<RegistryCase> {};

// Registers the stubs in order, makes one import or export, and reduces the result to a string:
// the label on success, or the kind and message on error. That lets one table cover both
// directions and both results.
TEST_P(IoRegistryChoice, ChoosesOneAdapterAndReturnsItsResult) {
    const RegistryCase& c = GetParam();
    auto log = std::make_shared<CallLog>();
    IoRegistry registry;
    for (const StubSpec& spec : c.adapters) {
        registry.register_adapter(std::make_shared<const StubAdapter>(spec, log));
    }
    if (!c.order.empty()) {
        // Ids are collected here, not labels, so the two stubs sharing the id `midi` must show up
        // as a single `midi`.
        std::vector<std::string> ids;
        for (const IoRegistry::Handle& adapter : registry.adapters()) {
            ids.push_back(std::string(adapter->id()));
        }
        EXPECT_EQ(ids, c.order);
    }

    // These are the first four bytes of a Standard MIDI File. The stubs don't read them, so a case
    // where `musicxml` or `a` wins is not a contradiction.
    const std::vector<std::uint8_t> bytes{'M', 'T', 'h', 'd'};
    std::string outcome;
    if (c.op == Op::Import) {
        ImportOptions options;
        options.hint = c.hint;
        auto result = registry.import_score(bytes, options);
        outcome = result ? result->label
                         : kind_text(result.error().kind) + ": " + result.error().display();
    } else {
        auto result = registry.export_score(score::ScoreDocument{}, c.hint);
        outcome = result ? result->label
                         : kind_text(result.error().kind) + ": " + result.error().display();
    }
    EXPECT_EQ(outcome, c.outcome);
    // Checked on failures as well, which proves that a rejected request reached no adapter.
    EXPECT_EQ(*log, c.calls);
}

const FormatHint kAuto = FormatHint::Auto{};
const FormatHint kMidi = FormatHint::Midi{};
const FormatHint kMusicXml = FormatHint::MusicXml{};

// Auto import probes every adapter and takes the highest confidence: with 50, no answer and 90,
// `c` wins. At 90 against 90 the first registered wins. Named hints skip probing, so `midi` is
// used although it would decline a probe, and ids are case-sensitive. Registering an id again
// drops the old entry and appends the new one, hence no `probe first midi` in the log. Export
// never probes, and Auto means `midi` there. Once an adapter is chosen its error is final: `b` is
// not tried after `a` fails.
INSTANTIATE_TEST_SUITE_P(
    IoRegistry, IoRegistryChoice,
    ::testing::Values(RegistryCase{"EmptyImportDetectsNothing",
                                   {},
                                   Op::Import,
                                   kAuto,
                                   "Unsupported: unable to detect score format",
                                   {}},
                      RegistryCase{"EmptyExportMatchesNothing",
                                   {},
                                   Op::Export,
                                   kAuto,
                                   "Unsupported: no export adapter matches format hint",
                                   {}},
                      RegistryCase{"ReRegisteringAnIdLeavesOneEntryAtTheEnd",
                                   {{"midi", 100, false, "first midi"},
                                    {"musicxml", 95},
                                    {"midi", 100, false, "second midi"}},
                                   Op::Import,
                                   kAuto,
                                   "second midi",
                                   {"probe musicxml", "probe second midi", "import second midi"},
                                   {"musicxml", "midi"}},
                      RegistryCase{"EqualConfidencesKeepRegistrationOrder",
                                   {{"a", 90}, {"b", 90}},
                                   Op::Import,
                                   kAuto,
                                   "a",
                                   {"probe a", "probe b", "import a"}},
                      RegistryCase{"HigherConfidenceWinsWhateverItsPlace",
                                   {{"a", 50}, {"b", std::nullopt}, {"c", 90}},
                                   Op::Import,
                                   kAuto,
                                   "c",
                                   {"probe a", "probe b", "probe c", "import c"}},
                      RegistryCase{"NoProbeAnswerDetectsNothing",
                                   {{"a", std::nullopt}},
                                   Op::Import,
                                   kAuto,
                                   "Unsupported: unable to detect score format",
                                   {"probe a"}},
                      RegistryCase{"MidiHintChoosesWithoutProbing",
                                   {{"musicxml", 100}, {"midi", std::nullopt}},
                                   Op::Import,
                                   kMidi,
                                   "midi",
                                   {"import midi"}},
                      RegistryCase{"MusicXmlHintChoosesWithoutProbing",
                                   {{"midi", 100}, {"musicxml", std::nullopt}},
                                   Op::Import,
                                   kMusicXml,
                                   "musicxml",
                                   {"import musicxml"}},
                      RegistryCase{"MidiHintWithoutMidiAdapter",
                                   {{"musicxml", 100}},
                                   Op::Import,
                                   kMidi,
                                   "Unsupported: no import adapter matches format hint",
                                   {}},
                      RegistryCase{"AdapterHintTakesTheExactId",
                                   {{"midi", 100}, {"t.fmt", std::nullopt}},
                                   Op::Import,
                                   FormatHint::Adapter{"t.fmt"},
                                   "t.fmt",
                                   {"import t.fmt"}},
                      RegistryCase{"UnknownAdapterIdFailsImportNamingIt",
                                   {{"midi", 100}},
                                   Op::Import,
                                   FormatHint::Adapter{"Midi"},
                                   "Unsupported: adapter `Midi` is not registered",
                                   {}},
                      RegistryCase{"UnknownAdapterIdFailsExportWithTheExportText",
                                   {{"midi", 100}},
                                   Op::Export,
                                   FormatHint::Adapter{"Midi"},
                                   "Unsupported: no export adapter matches format hint",
                                   {}},
                      RegistryCase{"AutoExportGoesToMidi",
                                   {{"musicxml", 95}, {"midi", std::nullopt}},
                                   Op::Export,
                                   kAuto,
                                   "midi",
                                   {"export midi"}},
                      RegistryCase{"ChosenImportFailureIsReturnedAndNothingElseTried",
                                   {{"a", 100, true}, {"b", 90}},
                                   Op::Import,
                                   kAuto,
                                   "Failed: a could not read it",
                                   {"probe a", "probe b", "import a"}},
                      RegistryCase{"ChosenExportFailureIsReturnedAndNothingElseTried",
                                   {{"midi", 100, true}, {"midi2", 100}},
                                   Op::Export,
                                   kMidi,
                                   "Failed: midi could not write it",
                                   {"export midi"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Answers of 10, none, 95, 10 and 100 must come back as `e`, `c`, `a`, `d`: `b` is left out, and
// the tie at 10 keeps registration order, `a` before `d`.
TEST(IoRegistry, ProbeListsEveryAnswerBestFirst) {
    auto log = std::make_shared<CallLog>();
    IoRegistry registry;
    for (const StubSpec& spec :
         std::vector<StubSpec>{{"a", 10}, {"b", std::nullopt}, {"c", 95}, {"d", 10}, {"e", 100}}) {
        registry.register_adapter(std::make_shared<const StubAdapter>(spec, log));
    }
    std::vector<std::string> ids;
    for (const ProbeResult& answer : registry.probe({}, FormatHint::Auto{})) {
        ids.push_back(answer.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"e", "c", "a", "d"}));
}

// A plugin adapter must stay out of detection and answer only when its id is named exactly, with
// full confidence.
TEST(IoRegistry, PluginAdapterAnswersOnlyItsOwnId) {
    PluginIoFormat format;
    format.id = "t.fmt";
    format.label = "Import fmt\xE2\x80\xA6";
    format.extensions = {"abc"};
    format.can_import = true;
    // Compared with the adapter's format after the original is changed, to show that the adapter
    // keeps its own copy.
    const PluginIoFormat before = format;
    const PluginIoAdapter adapter = PluginIoAdapter::from_format(format);
    format.label = "changed";
    EXPECT_EQ(adapter.format(), before);
    EXPECT_EQ(adapter.id(), "t.fmt");

    const std::vector<std::uint8_t> bytes{'M', 'T', 'h', 'd'};
    // Besides the three hints that name no plugin, one id is a character short and one differs
    // only in case.
    const FormatHint others[] = {FormatHint::Auto{}, FormatHint::Midi{}, FormatHint::MusicXml{},
                                 FormatHint::Adapter{"t.fm"}, FormatHint::Adapter{"T.fmt"}};
    for (const FormatHint& hint : others) {
        EXPECT_EQ(adapter.probe(bytes, hint), std::nullopt);
    }
    EXPECT_EQ(adapter.probe(bytes, FormatHint::Adapter{"t.fmt"}),
              (ProbeResult{"t.fmt", "Import fmt\xE2\x80\xA6", 100}));

    // In a registry, automatic detection never picks it.
    IoRegistry registry;
    registry.register_adapter(std::make_shared<const PluginIoAdapter>(adapter));
    ImportOptions options;
    // The options keep their default hint. The plugin is the only adapter in this registry and
    // declines to answer, so there is nothing to choose and the import fails.
    auto detected = registry.import_score(bytes, options);
    ASSERT_FALSE(detected);
    EXPECT_EQ(detected.error().display(), "unable to detect score format");
}

// Covers both checks made ahead of a plugin call. The format can export but has no package folder,
// so neither request gets as far as invoking a plugin.
TEST(IoRegistry, PluginAdapterRefusesDirectionsItLacks) {
    PluginIoFormat format;
    format.id = "t.fmt";
    format.can_export = true;
    const PluginIoAdapter export_only = PluginIoAdapter::from_format(format);
    // The folder is missing here too, but the direction is checked first and decides the message.
    auto imported = export_only.import_score({}, ImportOptions{});
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error(), IoError::unsupported("adapter `t.fmt` does not import"));
    // This direction is allowed, so the request passes the first check and stops at the empty
    // folder.
    auto exported = export_only.export_score(score::ScoreDocument{}, FormatHint::Auto{});
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error(), IoError::unsupported("adapter `t.fmt` has no package directory"));
}

// Checks the order of the built-in adapters, that each can read back what it wrote, and how plugin
// formats join them.
TEST(IoRegistry, BuiltinsAreMidiThenMusicXmlAndPluginsComeAfter) {
    const IoRegistry builtins = builtin_registry();
    std::vector<std::string> ids;
    for (const IoRegistry::Handle& adapter : builtins.adapters()) {
        ids.emplace_back(adapter->id());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"midi", "musicxml"}));

    // Each built-in file is told apart by detection and read back by its
    // own adapter; `Auto` exports MIDI.
    score::ScoreDocument document;
    // Pairs the export hint with the adapter that should serve it.
    const std::pair<FormatHint, std::string> kinds[] = {{FormatHint::Auto{}, "midi"},
                                                        {FormatHint::MusicXml{}, "musicxml"}};
    for (const auto& [hint, id] : kinds) {
        auto exported = builtins.export_score(document, hint);
        ASSERT_TRUE(exported) << id << ": " << exported.error().display();
        EXPECT_EQ(exported->adapter_id, id);
        // Default options carry no format name, so the adapter is found from the exported bytes
        // alone. A wrong id here would mean that detection mistook one format for the other.
        auto imported = builtins.import_score(exported->bytes, ImportOptions{});
        ASSERT_TRUE(imported) << id << ": " << imported.error().display();
        EXPECT_EQ(imported->adapter_id, id);
    }

    // A plugin format with a built-in id replaces that adapter, at the end.
    PluginIoFormat format;
    format.id = "midi";
    format.can_import = true;
    PluginIoFormat inert;
    // Supports neither direction, so it must not appear in the registry at all.
    inert.id = "t.none";
    const PluginIoFormat formats[] = {format, inert};
    ids.clear();
    const IoRegistry with_plugins = registry_with_plugins(formats);
    for (const IoRegistry::Handle& adapter : with_plugins.adapters()) {
        ids.emplace_back(adapter->id());
        // The id alone can't show the replacement, since the built-in adapter is also called
        // `midi`. The cast shows that the entry is now the plugin's, while `musicxml` is still the
        // built-in one.
        EXPECT_EQ(dynamic_cast<const PluginIoAdapter*>(adapter.get()) != nullptr,
                  adapter->id() == "midi");
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"musicxml", "midi"}));
}

// The kind is left out of the text, so callers who need it must read the `kind` field.
TEST(error_types, IoErrorDisplaysItsMessageAlone) {
    const IoError error = IoError::unsupported("no export adapter matches format hint");
    EXPECT_EQ(fmt::format("{}", error), "no export adapter matches format hint");
    EXPECT_EQ(fmt::format("{}", IoError::failed("plugin response JSON: x")),
              "plugin response JSON: x");
    // Pins the numbers behind the kinds, so that reordering or inserting enumerators fails here.
    EXPECT_EQ(static_cast<int>(IoError::Kind::Unsupported), 0);
    EXPECT_EQ(static_cast<int>(IoError::Kind::Failed), 1);
    // Context goes in front of the message, separated by a colon and a space.
    EXPECT_EQ(base::with_context("score export", error).display(),
              "score export: no export adapter matches format hint");
}

}  // namespace
}  // namespace velmora::im_export
