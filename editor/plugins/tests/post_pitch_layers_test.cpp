/*
 * Tests the two stages that apply postPitch plugins to a pitch curve in hertz: resolve_layers
 * picks the layers from registry records and a voice definition, and run_post_pitch runs their
 * scripts in QuickJS and checks the curve they leave. The resolve test writes packages into a
 * scratch folder, loads them as records, may then change the disk or a record, and compares the
 * chosen layers and the host's warnings as one text. Most run tests skip the registry and build
 * GuestLayer values from JavaScript strings. The last test joins both stages. Log events come from
 * one shared capture, so it has to be emptied just before the call whose events are compared.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store_fixture.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/json/write.hpp"
#include "velmora/plugins/host/post_pitch_layers.hpp"
#include "velmora/plugins/store/entry_digest.hpp"
#include "velmora/plugins/store/plugin_registry.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::plugins::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Definition = velmora::track::VocalTrackDefinition;
using Records = std::vector<store::PluginRecord>;

// ---- packages -----------------------------------------------------------

struct Package {
    std::string id;
    // To switch a package off, the text must begin with the enabled_by_default key, because
    // write_package looks for it at the very start and otherwise puts its own "= true" line in
    // front.
    std::string manifest_extra = "";  // further top-level keys, then tables
    std::string role = "hook";
    // Has an effect only while `script` is empty. A package with its own script offers whatever
    // that script registers.
    bool post_pitch = true;   // whether describe offers postPitch
    std::string script = "";  // none: a describe answer only
};

// Writes the package into plugins/{id}: "{sha}" in the manifest becomes the
// entry's digest.
void write_package(const test_support::ScratchFolder& scratch, const Package& package) {
    const std::string script =
        !package.script.empty()
            ? package.script
            : testing::describing(package.id, package.role,
                                  package.post_pitch ? ", ops: ['postPitch']" : "");
    std::string extra = package.manifest_extra;
    // The digest is taken from the same text that is written below, given or generated, so the
    // manifest matches its entry until a test changes the file. Only the first placeholder is
    // replaced, and 5 is its length.
    if (const auto at = extra.find("{sha}"); at != std::string::npos) {
        extra.replace(at, 5, store::hex_sha256(script));
    }
    const fs::path folder = fs::path("plugins") / package.id;
    // The default goes in front because a key placed after a table header such as [verification]
    // would belong to that table. It is left out when the text sets the key itself, since TOML
    // does not allow a key twice.
    if (!extra.starts_with("enabled_by_default")) {
        extra = "enabled_by_default = true\n" + extra;
    }
    scratch.file(folder / "plugin.toml", testing::manifest(package.id, package.role, extra));
    scratch.file(folder / "plugin.iife.js", script);
}

// Writes the packages first and then loads the whole plugins folder once. The scratch folder has
// to outlive the records, because resolve_layers reads the entry scripts from disk again.
Records load_records(const test_support::ScratchFolder& scratch,
                     const std::vector<Package>& packages) {
    for (const Package& package : packages) {
        write_package(scratch, package);
    }
    return store::load_registry(scratch / "plugins", testing::test_load_options()).records;
}

// Returns a reference into `records`, so a test can edit a loaded record in place.
store::PluginRecord& record_of(Records& records, std::string_view id) {
    for (store::PluginRecord& record : records) {
        if (record.manifest.id == id) {
            return record;
        }
    }
    // ADD_FAILURE is used because the fatal ASSERT macros need a function returning void. The test
    // carries on with the first record, so `records` must not be empty.
    ADD_FAILURE() << "no record " << id;
    return records.front();
}

// The captured events of the host target, one line each: level, message,
// then the other fields as name=value.
std::string host_events(base::LogCapture& log, const fs::path& root) {
    // Takes the captured lines out of the log, so events left over from earlier work must be taken
    // before the call under test.
    std::string out;
    for (const json::Value& line : test_support::take_json_lines(log)) {
        const json::Object& object = *line.as_object();
        // Other parts of the plugin code log into the same capture; only the host's own target
        // counts here.
        if (*object.at("target").as_string() != post_pitch_log_target) {
            continue;
        }
        const json::Object& fields = *object.at("fields").as_object();
        out += *object.at("level").as_string() + " " + *fields.at("message").as_string();
        for (const auto& [name, value] : fields) {
            if (name != "message") {
                // String values are printed bare and other kinds as compact JSON, so a diagnostic
                // that is the number 7 becomes "diagnostic=7".
                std::string text = value.as_string() ? *value.as_string() : json::to_compact(value);
                // The scratch path is not known to the expected texts, so its first occurrence in
                // a value becomes "{root}".
                if (const auto at = text.find(root.native()); at != std::string::npos) {
                    text.replace(at, root.native().size(), "{root}");
                }
                out.append(" ").append(name).append("=").append(text);
            }
        }
        out += "\n";
    }
    return out;
}

std::vector<velmora::track::PluginLayer> layers_of(
    const std::vector<std::pair<std::string, bool>>& list) {
    std::vector<velmora::track::PluginLayer> out;
    out.reserve(list.size());
    for (const auto& [id, enabled] : list) {
        out.push_back(velmora::track::PluginLayer{id, enabled});
    }
    return out;
}

// Leaves plugin_layers_explicit alone: a list with entries is already taken as the voice's own
// choice. An empty list needs that flag, as `explicit_empty` shows below.
Definition explicit_layers(const std::vector<std::pair<std::string, bool>>& list) {
    Definition definition;
    definition.plugin_layers = layers_of(list);
    return definition;
}

// Neither a list nor the explicit flag is set, which makes resolve_layers choose from the records.
// The language id decides whether a language package may take part.
Definition automatic(std::optional<std::string> language = std::nullopt) {
    Definition definition;
    definition.language_module_id = std::move(language);
    return definition;
}

// ---- resolve_layers -----------------------------------------------------

TEST(post_pitch_layers_resolve, ChoosesLayersAndWarnsForEachSkipped) {
    struct Row {
        const char* what;
        std::vector<Package> packages;
        Definition definition;
        // The layer ids (with their parameters when there are any), then the
        // host's events.
        std::string expected;
        // Changes made after the registry was loaded.
        std::function<void(const test_support::ScratchFolder&, Records&)> after_load = {};
    };
    const Package a{"fx.a"};
    const Package b{"fx.b"};
    // Its role is "language", so it fits only a voice whose language_module_id names this same
    // package.
    const Package language{"lang.vi", "", "language"};
    const std::string not_discovered =
        "WARN post-pitch layer enabled but package not discovered on disk package_id=";
    Definition with_parameters = explicit_layers({{"fx.a", true}, {"fx.b", true}});
    // The parameters are keyed by package id. The entry for fx.other belongs to no listed layer
    // and must not turn up in the result, and fx.b has none, so its id is expected without a JSON
    // object behind it.
    with_parameters.plugin_parameters["fx.a"]["factor"] = json::Value(1.5);
    with_parameters.plugin_parameters["fx.a"]["mode"] = json::Value("soft");
    with_parameters.plugin_parameters["fx.other"]["factor"] = json::Value(3);
    // With the flag set, an empty list means "no layers". Without it the same empty list would
    // select fx.a and fx.b automatically.
    Definition explicit_empty;
    explicit_empty.plugin_layers_explicit = true;

    // In `expected`, the text up to the first newline holds the layers, so a row without layers
    // starts with "\n". Automatic selection sorts by `order`, lower first, and then by the bytes
    // of the id: "Z" is 0x5A and "a" is 0x61, so fx.Z comes before fx.a. The same unusable package
    // is skipped silently when selection is automatic but warned about when the voice lists it. A
    // skipped layer does not stop the others, which is why most warning rows also list a good
    // package.
    const Row rows[] = {
        {"an explicit list keeps repeats and drops disabled entries",
         {a, b},
         explicit_layers({{"fx.b", true}, {"fx.a", false}, {"fx.b", true}, {"fx.a", true}}),
         "fx.b fx.b fx.a\n"},
        {"automatic selection by order",
         {{"fx.a", "order = 20\n"}, {"fx.b", "order = 10\n"}},
         automatic(),
         "fx.b fx.a\n"},
        {"automatic selection at equal orders by id bytes",
         {{"fx.b", "order = 5\n"}, {"fx.a", "order = 5\n"}, {"fx.Z", "order = 5\n"}},
         automatic(),
         "fx.Z fx.a fx.b\n"},
        {"automatic selection skips what it cannot use, silently",
         {a, {"fx.off", "enabled_by_default = false\n"}, {"fx.plain", "", "hook", false}},
         automatic(),
         "fx.a\n"},
        {"explicit and empty gives none", {a, b}, explicit_empty, "\n"},
        {"a language package runs for its own voice",
         {a, language},
         automatic("lang.vi"),
         "fx.a lang.vi\n"},
        {"a language package is left out for another voice",
         {a, language},
         automatic("lang.en"),
         "fx.a\n"},
        {"a language package listed for a voice without a module",
         {a, language},
         explicit_layers({{"lang.vi", true}, {"fx.a", true}}),
         "fx.a\nWARN language-owned post-pitch layer does not match this voice package_id=lang.vi "
         "selected_language_package=none\n"},
        {"a language package listed for another voice's module",
         {language},
         [] {
             // The package is listed by the voice, yet the module id names lang.en, so the listing
             // alone is not enough. The warning prints that id, or "none" when the voice has no
             // module.
             Definition definition = explicit_layers({{"lang.vi", true}});
             definition.language_module_id = "lang.en";
             return definition;
         }(),
         "\nWARN language-owned post-pitch layer does not match this voice package_id=lang.vi "
         "selected_language_package=lang.en\n"},
        {"not discovered",
         {a},
         explicit_layers({{"fx.gone", true}, {"fx.a", true}}),
         "fx.a\n" + not_discovered + "fx.gone\n"},
        {"globally disabled",
         {a, {"fx.off", "enabled_by_default = false\n"}},
         explicit_layers({{"fx.off", true}, {"fx.a", true}}),
         "fx.a\nWARN post-pitch layer is globally disabled package_id=fx.off\n"},
        {"no postPitch",
         {a, {"fx.plain", "", "hook", false}},
         explicit_layers({{"fx.plain", true}, {"fx.a", true}}),
         "fx.a\nWARN plugin does not describe a postPitch operation package_id=fx.plain\n"},
        {"an entry removed after the load",
         {a, b},
         explicit_layers({{"fx.a", true}, {"fx.b", true}}),
         "fx.b\nWARN post-pitch guest entry unreadable package_id=fx.a "
         "path={root}/plugins/fx.a/plugin.iife.js\n",
         [](const test_support::ScratchFolder& scratch, Records&) {
             // The record stays in memory while its file is gone, so the failure has to come from
             // the read that resolve_layers makes.
             fs::remove(scratch / "plugins/fx.a/plugin.iife.js");
         }},
        {"an absolute entry path",
         {a, b},
         explicit_layers({{"fx.a", true}, {"fx.b", true}}),
         "fx.b\nWARN post-pitch guest entry unreadable package_id=fx.a path={root}/outside.js\n",
         [](const test_support::ScratchFolder& scratch, Records& records) {
             // The file exists and holds a valid script, so the refusal can only be due to the
             // absolute path and not to a missing file.
             const fs::path outside = scratch.file("outside.js", testing::describing("fx.a"));
             // The entry is changed on the loaded record, so no check made during the registry
             // load can have caught it; the warning comes from resolve_layers itself.
             record_of(records, "fx.a").manifest.entry = outside.string();
         }},
        {"an entry path leaving the package",
         {a, b},
         explicit_layers({{"fx.a", true}, {"fx.b", true}}),
         "fx.b\nWARN post-pitch guest entry unreadable package_id=fx.a "
         "path={root}/plugins/fx.a/../x.js\n",
         [](const test_support::ScratchFolder& scratch, Records& records) {
             // plugins/fx.a/../x.js leads to plugins/x.js, which is created here so that the path
             // would open if it were followed.
             scratch.file("plugins/x.js", testing::describing("fx.a"));
             record_of(records, "fx.a").manifest.entry = "../x.js";
         }},
        {"a hash mismatch record",
         {{"fx.a", "[verification]\nsha256 = \"" + std::string(64, '0') + "\"\n"}, b},
         explicit_layers({{"fx.a", true}, {"fx.b", true}}),
         "fx.b\nWARN post-pitch layer failed digest verification package_id=fx.a\n"},
        {"an entry changed after the load",
         {{"fx.a", "[verification]\nsha256 = \"{sha}\"\n"}, b},
         automatic(),
         "fx.b\nWARN post-pitch layer failed digest verification package_id=fx.a\n",
         [](const test_support::ScratchFolder& scratch, Records&) {
             // The manifest still holds the digest of the first script. The row passes only if the
             // digest is checked against the bytes read now, not just at load time. As an
             // exception to the silent automatic selection, this failure does give a warning.
             scratch.file("plugins/fx.a/plugin.iife.js", "globalThis.changed = true;\n");
         }},
        {"parameters are the voice's entry for the package",
         {a, b},
         with_parameters,
         "fx.a{\"factor\":1.5,\"mode\":\"soft\"} fx.b\n"},
    };

    base::LogCapture& log = testing::plugins_log();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new folder for each row keeps one row's packages out of the next row's registry.
        test_support::ScratchFolder scratch;
        Records records = load_records(scratch, row.packages);
        // Even a package with a wrong digest or switched off must give a record, otherwise
        // resolve_layers would report it as not discovered and the row would test something else.
        ASSERT_EQ(records.size(), row.packages.size());
        if (row.after_load) {
            row.after_load(scratch, records);
        }
        // Drops what writing and loading have logged, so that the summary holds the events of
        // resolve_layers alone.
        test_support::take_json_lines(log);

        const std::vector<GuestLayer> layers = resolve_layers(records, row.definition);
        std::string summary;
        for (const GuestLayer& layer : layers) {
            summary += summary.empty() ? "" : " ";
            summary += layer.package_id;
            // Parameters follow the id without a space, as in fx.a{"factor":1.5}; a layer without
            // any shows just its id.
            if (!layer.parameters.empty()) {
                summary += json::to_compact(json::Value(layer.parameters));
            }
        }
        summary += "\n" + host_events(log, scratch.path());
        EXPECT_EQ(summary, row.expected);

        // A layer that was chosen must carry its record's file list and the entry text as it now
        // stands on disk. Rows that alter an entry have that layer dropped, so the default entry
        // name is right for those that remain.
        for (const GuestLayer& layer : layers) {
            const store::PluginRecord& record = record_of(records, layer.package_id);
            EXPECT_EQ(layer.files, record.files);
            EXPECT_EQ(layer.source, base::read_file(record.dir / "plugin.iife.js").value());
        }
    }
}

// ---- run_post_pitch -----------------------------------------------------

constexpr std::size_t frames = 1000;
constexpr std::size_t unvoiced_frames = 100;  // frames 0..99 are 0 Hz, the rest 220 Hz

// Frames on both sides of the voicing limit are needed: a hook can then be caught silencing a
// voiced frame or voicing a silent one.
std::vector<float> input_curve() {
    std::vector<float> f0(frames, 220.0f);
    std::fill_n(f0.begin(), unvoiced_frames, 0.0f);
    return f0;
}

// A one-line hook package whose postPitch has `body`.
std::string hook(std::string_view id, std::string_view body) {
    // The id and the body are pasted in unescaped, so an id must not contain a double quote. The
    // body has to return an object, if only {}.
    return "plugin({id: \"" + std::string(id) + "\", version: \"1.0.0\", name: \"" +
           std::string(id) + "\", postPitch(ctx, params) { " + std::string(body) + " }});\n";
}

// Makes a layer without a registry or a package on disk, so run_post_pitch can be tested by
// itself, even with scripts that no package would describe.
GuestLayer layer(std::string id, std::string source, json::Object parameters = {}) {
    return GuestLayer{std::move(id), std::move(source), {}, std::move(parameters)};
}

json::Object factor(double value) {
    json::Object parameters;
    parameters.emplace("factor", value);
    return parameters;
}

// Returns a new array and leaves ctx.f0 as it was. Frames below 40 Hz pass unchanged, so the
// unvoiced ones stay unvoiced. Without a factor it doubles, so 220 becomes 440.
const std::string scale = hook(
    "fx.scale", "return {f0: ctx.f0.map((hz) => (hz >= 40 ? hz * (params.factor ?? 2) : hz))};");
// The counterpart of `scale`: it writes into ctx.f0 and answers {}, so the result is right only if
// the host keeps using the buffer it handed out.
const std::string add_in_place = hook(
    "fx.add",
    "for (let i = 0; i < ctx.f0.length; i++) { if (ctx.f0[i] >= 40) ctx.f0[i] += 1; } return {};");

// A hook that changes frames in place: `changes` is JavaScript over `f`.
std::string in_place(std::string_view id, std::string_view changes) {
    return hook(id, "const f = ctx.f0; " + std::string(changes) + " return {};");
}

// A hand-written invoke answering `answer` (a JavaScript expression).
std::string raw_invoke(std::string_view answer) {
    // Sets the function that the host calls, bypassing plugin(), so a test can give answers a
    // normal hook would not. The answer expression may use `text`, the request as JSON.
    return "globalThis.__velmoraInvoke = (text) => JSON.stringify(" + std::string(answer) + ");\n";
}

// One of the two members is set: a non-empty error marks a row that must fail, and otherwise
// `frame` has to be callable.
struct Expected {
    // Success: the value of each output frame from its input value.
    std::function<float(std::size_t, float)> frame = {};
    // Failure: the text.
    std::string error = "";
};

Expected mapped(std::function<float(std::size_t, float)> frame) {
    return Expected{std::move(frame)};
}
Expected failing(std::string text) {
    return Expected{{}, std::move(text)};
}
// Uses the same 40 Hz limit as the JavaScript hooks. The products used here, such as 220 * 1.5 =
// 330, are exact in float, so results can be compared for equality.
float voiced_times(float hz, float factor) {
    return hz >= 40.0f ? hz * factor : hz;
}

// Covers which answers replace the curve and which results are refused. Frame 5 is 0 Hz in the
// input: 39.9 still counts as unvoiced and passes, while 41 flips it. Frame 200 is 220 Hz, so 0
// flips it the other way. With a flip at frame 3 and NaN at frame 10 the error names frame 3, so
// both checks must go through the frames together and not one after the other.
TEST(post_pitch_layers_run, RunsLayersAndChecksTheirResult) {
    struct Row {
        const char* what;
        std::vector<GuestLayer> layers;
        Expected expected;
        // Time for the layers of a row together. The two rows with an endless loop set it, since
        // nothing else would end them.
        std::chrono::milliseconds budget = default_budget;
    };
    // The host takes a new curve only from a Float32Array reference with a usable id. A bare JSON
    // array, another kind or id -1 leaves the current buffer in use, while id 99 points at nothing
    // and fails. Layers run in one shared JavaScript global scope: a second `let shared` fails,
    // and an invoke function left by an earlier script must not be taken for the next one's. Each
    // layer works on the result of the one before, so doubling twice gives 880, and tripling then
    // adding 1 gives 661.
    const Row rows[] = {
        {"the scale hook",
         {layer("fx.scale", scale, factor(1.5))},
         mapped([](std::size_t, float hz) { return voiced_times(hz, 1.5f); })},
        {"an in-place change answering {}",
         {layer("fx.add", add_in_place)},
         mapped([](std::size_t, float hz) { return hz >= 40.0f ? hz + 1.0f : hz; })},
        {"a plain array from the hook becomes the curve",
         {layer("fx.array", hook("fx.array", "return {f0: Array.from(ctx.f0, (hz) => hz / 2)};"))},
         mapped([](std::size_t, float hz) { return hz / 2; })},
        {"a plain array in the answer leaves the current buffer",
         {layer("fx.add", add_in_place), layer("fx.raw", raw_invoke("{f0: [1, 2, 3]}"))},
         mapped([](std::size_t, float hz) { return hz >= 40.0f ? hz + 1.0f : hz; })},
        {"a reference of another kind leaves the current buffer",
         {layer("fx.raw", raw_invoke("{f0: {_ref: 'Uint8Array', _id: 1}}"))},
         mapped([](std::size_t, float hz) { return hz; })},
        {"a negative output id leaves the current buffer",
         {layer("fx.raw", raw_invoke("{f0: {_ref: 'Float32Array', _id: -1}}"))},
         mapped([](std::size_t, float hz) { return hz; })},
        {"an output id with nothing behind it",
         {layer("fx.raw", raw_invoke("{f0: {_ref: 'Float32Array', _id: 99}}"))},
         failing("fx.raw resolved yield is not Float32Array: undefined")},
        {"one frame short",
         {layer("fx.short", hook("fx.short", "return {f0: ctx.f0.slice(1)};"))},
         failing("post-pitch buffer length 999 != input 1000")},
        {"NaN",
         {layer("fx.nan", in_place("fx.nan", "f[500] = NaN;"))},
         failing("post-pitch produced non-finite f0 at frame 500")},
        {"infinity",
         {layer("fx.inf", in_place("fx.inf", "f[0] = Infinity;"))},
         failing("post-pitch produced non-finite f0 at frame 0")},
        {"0 where the input was 220",
         {layer("fx.v", in_place("fx.v", "f[200] = 0;"))},
         failing("post-pitch flipped unvoiced frame 200")},
        {"39.9 where the input was 0",
         {layer("fx.v", in_place("fx.v", "f[5] = 39.9;"))},
         mapped([](std::size_t frame, float hz) { return frame == 5 ? 39.9f : hz; })},
        {"41 where the input was 0",
         {layer("fx.v", in_place("fx.v", "f[5] = 41;"))},
         failing("post-pitch flipped unvoiced frame 5")},
        {"the first bad frame gives the text",
         {layer("fx.v", in_place("fx.v", "f[3] = 100; f[10] = NaN;"))},
         failing("post-pitch flipped unvoiced frame 3")},
        {"an error answer without a message",
         {layer("fx.scale", scale), layer("fx.err", raw_invoke("{error: {}}"))},
         failing("fx.err: plugin error")},
        {"an error answer of another kind",
         {layer("fx.err", raw_invoke("{error: 'no'}"))},
         failing("fx.err: plugin error")},
        {"a thrown exception",
         {layer("fx.throw", hook("fx.throw", "throw new Error('broke');"))},
         failing("fx.throw: broke")},
        {"an answer that is not JSON",
         {layer("fx.text", "globalThis.__velmoraInvoke = (text) => '{';\n")},
         failing("fx.text response JSON: EOF while parsing an object at line 1 column 2")},
        {"an answer that is not text",
         {layer("fx.number", "globalThis.__velmoraInvoke = (text) => 7;\n")},
         failing("invoke fx.number non-string: Error converting from js 'int' into type "
                 "'string'")},
        // The budget is the whole run's: long enough that the layer before
        // the loop finishes on a loaded machine.
        {"a loop under the test budget",
         {layer("fx.scale", scale), layer("fx.loop", hook("fx.loop", "for (;;) {}"))},
         failing("invoke fx.loop promise: Exception generated by QuickJS"),
         2000ms},
        {"a loop in an entry script",
         {layer("fx.loop", "for (;;) {}\n")},
         failing("eval fx.loop: Exception generated by QuickJS"),
         2000ms},
        {"a new Float32Array handed to the next layer",
         {layer("fx.new", hook("fx.new",
                               "const out = new Float32Array(ctx.f0.length); "
                               "for (let i = 0; i < out.length; i++) out[i] = ctx.f0[i] * 3; "
                               "return {f0: out};")),
          layer("fx.add", add_in_place)},
         mapped([](std::size_t, float hz) { return hz >= 40.0f ? hz * 3 + 1.0f : hz; })},
        {"one package twice",
         {layer("fx.scale", scale), layer("fx.scale", scale)},
         mapped([](std::size_t, float hz) { return voiced_times(hz, 4.0f); })},
        {"two scripts declaring the same top-level let",
         {layer("fx.a", "let shared = 1;\n" + hook("fx.a", "return {};")),
          layer("fx.b", "let shared = 2;\n" + hook("fx.b", "return {};"))},
         failing("eval fx.b: Exception generated by QuickJS")},
        {"a script that registers nothing after another",
         {layer("fx.scale", scale), layer("fx.none", "globalThis.nothing = 1;\n")},
         failing("fx.none has no invoke: the entry script registered no invoke function")},
        {"a script that registers nothing first",
         {layer("fx.none", "globalThis.nothing = 1;\n")},
         failing("fx.none has no invoke: Error converting from js 'undefined' into type "
                 "'function'")},
        {"entry scripts cannot replace the buffer functions the host keeps",
         {layer("fx.scale",
                "globalThis.__getOutBuf = () => new Float32Array(1);\n"
                "globalThis.__loadBuf = () => { throw new Error('replaced'); };\n" +
                    scale)},
         mapped([](std::size_t, float hz) { return voiced_times(hz, 2.0f); })},
    };

    // The input also serves as the score curve. Score, alignment and note ids must have as many
    // entries as the curve, or the run is refused before a script starts.
    const std::vector<float> input = input_curve();
    const std::vector<std::optional<std::string>> note_ids(frames);
    const std::vector<std::int64_t> alignment(frames, 0);
    const PostPitchView context{input, alignment, {}, note_ids};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A run writes its result into f0, so each row starts from its own copy.
        std::vector<float> f0 = input;
        const auto ran = run_post_pitch(row.layers, context, f0, row.budget);
        if (!row.expected.error.empty()) {
            ASSERT_FALSE(ran.has_value());
            EXPECT_EQ(ran.error(), row.expected.error);
            // A failed run must leave the caller's curve untouched, even when a hook had already
            // written NaN in place or an earlier layer had succeeded. The host may therefore copy
            // the result back only after the last check.
            EXPECT_EQ(f0, input);
            continue;
        }
        ASSERT_TRUE(ran.has_value()) << ran.error();
        for (std::size_t frame = 0; frame < frames; ++frame) {
            // The fatal form stops at the first wrong frame instead of reporting up to 1000 of
            // them.
            ASSERT_EQ(f0[frame], row.expected.frame(frame, input[frame])) << "frame " << frame;
        }
    }
}

TEST(post_pitch_layers_run, FrameCountsAreCheckedAfterTheEmptyList) {
    // One entry fewer than the 1000 frames of the curve, so the context does not fit.
    const std::vector<float> score(999, 220.0f);
    const std::vector<std::optional<std::string>> note_ids(1000);
    const std::vector<std::int64_t> alignment(1000, 0);
    const PostPitchView context{score, alignment, {}, note_ids};
    const std::vector<float> input = input_curve();

    std::vector<float> f0 = input;
    // With no layers there is nothing to run, so the call succeeds before the counts are compared,
    // and the curve stays as it is.
    EXPECT_TRUE(run_post_pitch({}, context, f0).has_value());
    EXPECT_EQ(f0, input);

    // The same context with one layer is refused, and the message gives each count so the odd one
    // can be seen.
    const GuestLayer layers[] = {layer("fx.scale", scale)};
    const auto ran = run_post_pitch(layers, context, f0);
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error(),
              "guest post-pitch context mismatch: 1000 frames but score_f0=999, alignment=1000, "
              "note_ids=1000");
    EXPECT_EQ(f0, input);
}

TEST(post_pitch_layers_run, VoicingMayChangeWhenTheRunDoesNotPreserveIt) {
    const std::vector<float> input = input_curve();
    const std::vector<std::optional<std::string>> note_ids(frames);
    const std::vector<std::int64_t> alignment(frames, 0);
    PostPitchView context{input, alignment, {}, note_ids};
    // The flag is on by default, as the rows of the table above rely on it. Each of the two
    // changes made below fails there as a flipped frame, and here both must get through.
    context.preserves_unvoiced = false;
    const GuestLayer layers[] = {layer("fx.v", in_place("fx.v", "f[5] = 41; f[200] = 0;"))};
    std::vector<float> f0 = input;
    ASSERT_TRUE(run_post_pitch(layers, context, f0).has_value());
    EXPECT_EQ(f0[5], 41.0f);
    EXPECT_EQ(f0[200], 0.0f);
}

// Pins the exact request text, since plugins depend on it. Curves travel as numbered Float32Array
// references, f0 as 1 and the score as 2, while alignment, labels and note ids are plain JSON. The
// layer's parameters appear under "config", a missing note id becomes null, and the object keys
// come in sorted order.
TEST(post_pitch_layers_run, TheRequestOfAThreeFrameContext) {
    const std::vector<float> score{220.0f, 0.0f, 246.5f};
    const std::vector<std::int64_t> alignment{1, 1, 2};
    const std::vector<std::optional<std::string>> note_ids{"n1", std::nullopt, "n2"};
    plugin::LabelSummary label;
    label.phone = "a";
    label.note_hz = 220.0f;
    label.start_100ns = 0;
    // In units of 100 ns: 300000 of them are 30 ms, which is three frames at the request's frameMs
    // of 10.
    label.end_100ns = 300000;
    label.full_context = "xx^a";
    const std::vector<plugin::LabelSummary> labels{label};
    const PostPitchView context{score, alignment, labels, note_ids};

    json::Object parameters = factor(1.5);
    parameters.emplace("mode", "soft");
    // The request comes back as the error's message.
    const GuestLayer layers[] = {
        layer("fx.echo", raw_invoke("{error: {message: text}}"), std::move(parameters))};
    std::vector<float> f0{200.0f, 0.0f, 250.0f};
    const auto ran = run_post_pitch(layers, context, f0);
    // The failure is intended, as the error text is the way the request gets back to the test.
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error(),
              "fx.echo: "
              R"({"config":{"factor":1.5,"mode":"soft"},"context":{"alignment":[1,1,2],)"
              R"("f0":{"_id":1,"_ref":"Float32Array"},"frameMs":10,"labels":[{"end100ns":300000,)"
              R"("fullContext":"xx^a","noteHz":220.0,"phone":"a","start100ns":0}],)"
              R"("noteIds":["n1",null,"n2"],"scoreF0":{"_id":2,"_ref":"Float32Array"}},)"
              R"("op":"postPitch","protocol":"velmora.plugin/v1"})");
}

// Entries of the answer's diagnostics list are logged one event each, whatever their JSON kind,
// here an object and the number 7. The answer has no f0, and the run still succeeds with the
// current buffer.
TEST(post_pitch_layers_run, DiagnosticsAreLoggedAtDebug) {
    base::LogCapture& log = testing::plugins_log();
    const std::vector<float> input = input_curve();
    const std::vector<std::optional<std::string>> note_ids(frames);
    const std::vector<std::int64_t> alignment(frames, 0);
    const PostPitchView context{input, alignment, {}, note_ids};
    const GuestLayer layers[] = {
        layer("fx.raw", raw_invoke("{diagnostics: [{code: 'a', message: 'x'}, 7]}"))};
    std::vector<float> f0 = input;
    test_support::take_json_lines(log);
    ASSERT_TRUE(run_post_pitch(layers, context, f0).has_value());
    // These events hold no scratch path, so "/" is merely a root that does not occur in their
    // values.
    EXPECT_EQ(host_events(log, "/"),
              "DEBUG guest post-pitch diagnostic diagnostic={\"code\":\"a\",\"message\":\"x\"} "
              "package_id=fx.raw\n"
              "DEBUG guest post-pitch diagnostic diagnostic=7 package_id=fx.raw\n");
}

// Takes layers from packages on disk through resolve_layers into run_post_pitch. The packages are
// given in the opposite order to the one they must run in.
TEST(post_pitch_layers_run, LayersResolvedAutomaticallyRunInOrder) {
    test_support::ScratchFolder scratch;
    // fx.a doubles and runs at 20, fx.b adds 10 and runs at 10: (220 + 10) * 2.
    const Records records = load_records(
        scratch, {{"fx.a", "order = 20\n", "hook", true,
                   hook("fx.a", "return {f0: ctx.f0.map((hz) => (hz >= 40 ? hz * 2 : hz))};")},
                  {"fx.b", "order = 10\n", "hook", true,
                   hook("fx.b", "return {f0: ctx.f0.map((hz) => (hz >= 40 ? hz + 10 : hz))};")}});
    ASSERT_EQ(records.size(), 2u);
    const std::vector<GuestLayer> layers = resolve_layers(records, automatic());
    ASSERT_EQ(layers.size(), 2u);

    const std::vector<float> input = input_curve();
    const std::vector<std::optional<std::string>> note_ids(frames);
    const std::vector<std::int64_t> alignment(frames, 0);
    std::vector<float> f0 = input;
    ASSERT_TRUE(run_post_pitch(layers, PostPitchView{input, alignment, {}, note_ids}, f0));
    EXPECT_EQ(f0[0], 0.0f);
    // The two hooks do not commute: the wrong order would give 220 * 2 + 10 = 450, so 460 proves
    // that fx.b ran first.
    EXPECT_EQ(f0[frames - 1], 460.0f);
}

}  // namespace
}  // namespace velmora::plugins::host
