#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quorvantel/onnx/runtime.hpp"
#include "support.hpp"

namespace quorvantel::onnx {
namespace {

using test::ScratchFolder;
using test::write_file;
namespace fs = std::filesystem;

// A process whose executable lies in `folder` and whose environment holds at
// most QUORVANTEL_ORT_LIB.
RuntimeHost host_in(const fs::path& folder,
                    const std::optional<std::string>& ort_lib = std::nullopt) {
    // Both functions capture their values by copy, so the host does not depend on the caller's
    // arguments. The executable itself is not created by these tests; its path only tells where to
    // search.
    return RuntimeHost{
        [exe = folder / "quorvantel"]() -> std::expected<fs::path, std::error_code> { return exe; },
        [ort_lib](const char* name) -> std::optional<std::string> {
            // Wrapping the name in a string_view compares the text; comparing two const char
            // pointers would compare addresses.
            if (std::string_view(name) == "QUORVANTEL_ORT_LIB") {
                return ort_lib;
            }
            return std::nullopt;
        },
    };
}

// Each case lays out a folder, names its sources and expects one exact message. Together they show
// that a source which is given but unusable ends the search instead of falling through to the next
// one.
TEST(OrtRuntime, ResolutionFailures) {
    ScratchFolder dir;
    const fs::path exe = dir / "quorvantel";
    // The message names the folder that was searched.
    const auto not_found = [](const fs::path& folder) {
        return "ONNX Runtime not found; pass --ort-lib, set QUORVANTEL_ORT_LIB, or place "
               "libonnxruntime.so.<version> under `" +
               folder.string() + "`";
    };

    // For explicit_path and environment, nullopt means the source was not given at all, which is a
    // different case from one that is given but empty.
    struct Case {
        std::string name;
        std::vector<std::string> files;    // beside the executable
        std::vector<std::string> folders;  // beside the executable
        std::optional<fs::path> explicit_path;
        std::optional<std::string> environment;
        ComputeProvider provider;
        std::string message;
        bool has_cause;
    };
    // The first two cases also place a well-named library beside the executable, so they would
    // succeed if the search went on after the bad source. The two versioned libraries are created
    // with 1.24.0 first but reported with 1.23.2 first, so the message has a fixed order whatever
    // order the folder is read in. The OpenVINO case puts the only library one level too high and
    // leaves the openvino folder empty.
    const std::vector<Case> cases{
        {"explicit empty path",
         {"libonnxruntime.so.1.31.1"},
         {},
         fs::path(),
         std::nullopt,
         ComputeProvider::Cpu,
         "inspect ONNX Runtime shared library ``",
         true},
        {"variable set but empty",
         {"libonnxruntime.so.1.31.1"},
         {},
         std::nullopt,
         std::string(),
         ComputeProvider::Cpu,
         "QUORVANTEL_ORT_LIB is set but contains an empty path",
         false},
        {"folder and other letter case are no candidates",
         {"LIBONNXRUNTIME.so.1", "libonnxruntime.so", "onnxruntime.dll", "libonnxruntime.so.\xff"},
         {"libonnxruntime.so.1.31.1"},
         std::nullopt,
         std::nullopt,
         ComputeProvider::Cpu,
         not_found(dir.path()),
         false},
        {"two versioned libraries",
         {"libonnxruntime.so.1.24.0", "libonnxruntime.so.1.23.2"},
         {},
         std::nullopt,
         std::nullopt,
         ComputeProvider::Cpu,
         "multiple versioned ONNX Runtime libraries found beside `" + exe.string() + "`: [\"" +
             (dir / "libonnxruntime.so.1.23.2").string() + "\", \"" +
             (dir / "libonnxruntime.so.1.24.0").string() + "\"]; provide --ort-lib",
         false},
        {"OpenVINO looks only in the openvino folder",
         {"libonnxruntime.so.1.31.1"},
         {"openvino"},
         std::nullopt,
         std::nullopt,
         ComputeProvider::OpenVinoGpu,
         not_found(dir / "openvino"),
         false},
        {"explicit folder",
         {},
         {"runtime"},
         dir / "runtime",
         std::nullopt,
         ComputeProvider::Cpu,
         "ONNX Runtime shared library `" + (dir / "runtime").string() + "` is not a file",
         false},
        {"missing explicit file",
         {},
         {},
         dir / "absent.so",
         std::nullopt,
         ComputeProvider::Cpu,
         "inspect ONNX Runtime shared library `" + (dir / "absent.so").string() + "`",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files left from the previous case would be found as candidates in this one. remove_all
        // deletes the folder itself too, so it has to be created again.
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        for (const auto& file : c.files) {
            // Resolution goes by name, kind and size and does not open the library, so any text
            // will do as long as it is not empty.
            write_file(dir / file, "not a library");
        }
        for (const auto& folder : c.folders) {
            fs::create_directories(dir / folder);
        }
        auto resolved =
            resolve_runtime(c.explicit_path, c.provider, host_in(dir.path(), c.environment));
        ASSERT_FALSE(resolved.has_value());
        EXPECT_EQ(resolved.error().message, c.message);
        // display() equals the bare message even in the cases that carry a cause, so the cause has
        // to be read from causes.
        EXPECT_EQ(resolved.error().display(), c.message);
        // Only the presence of a cause is checked, not its wording.
        EXPECT_EQ(!resolved.error().causes.empty(), c.has_cause);
    }
}

// The name matches, so the file is chosen as the candidate and only then refused for its size. The
// message therefore names the file instead of saying that nothing was found.
TEST(OrtRuntime, ZeroByteLibraryIsRefused) {
    ScratchFolder dir;
    write_file(dir / "libonnxruntime.so.1.31.1", "");
    auto resolved = resolve_runtime(std::nullopt, ComputeProvider::Cpu, host_in(dir.path()));
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error().message, "ONNX Runtime shared library `" +
                                            (dir / "libonnxruntime.so.1.31.1").string() +
                                            "` is empty; reinstall the runtime");
}

// Goes through the three sources in turn, bundled, environment and explicit, with one real file
// behind all of them, so the source differs while the path stays the same.
TEST(OrtRuntime, ResolvesEachSourceToTheCanonicalPath) {
    test::captured_log();
    ScratchFolder dir;
    const fs::path target = dir / "store" / "libonnxruntime.so.1.31.1";
    write_file(target, "library bytes");
    fs::create_directories(dir / "openvino");
    // Both searched folders hold only links, and the target lies in a folder that is not searched,
    // so a result equal to canonical shows that the link was followed.
    fs::create_symlink(target, dir / "openvino" / "libonnxruntime.so.1.31.1");
    fs::create_symlink(target, dir / "libonnxruntime.so.1.31.1");
    const fs::path canonical = fs::canonical(target);

    // Throws away what was logged so far, so that the count of one event below covers just the
    // next call.
    test::take_events();
    auto bundled = resolve_runtime(std::nullopt, ComputeProvider::Cpu, host_in(dir.path()));
    ASSERT_TRUE(bundled.has_value()) << bundled.error().message;
    EXPECT_EQ(*bundled, (ResolvedRuntime{RuntimeSource::Bundled, canonical}));
    const auto events = test::take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message(), "ONNX Runtime resolved");
    EXPECT_EQ(events[0].level(), "INFO");
    EXPECT_EQ(events[0].text("runtime_source"), "Bundled");
    EXPECT_EQ(events[0].text("runtime_path"), canonical.string());

    auto openvino =
        resolve_runtime(std::nullopt, ComputeProvider::OpenVinoAuto, host_in(dir.path()));
    ASSERT_TRUE(openvino.has_value()) << openvino.error().message;
    EXPECT_EQ(*openvino, (ResolvedRuntime{RuntimeSource::Bundled, canonical}));

    // The executable's folder, elsewhere, is never created, so a search beside the executable
    // could not succeed and the path must come from the variable.
    auto environment = resolve_runtime(std::nullopt, ComputeProvider::Cpu,
                                       host_in(dir / "elsewhere", target.string()));
    ASSERT_TRUE(environment.has_value()) << environment.error().message;
    EXPECT_EQ(*environment, (ResolvedRuntime{RuntimeSource::Environment, canonical}));

    // An explicit path wins over the variable.
    auto given = resolve_runtime(dir / "libonnxruntime.so.1.31.1", ComputeProvider::Cpu,
                                 host_in(dir.path(), "/nowhere"));
    ASSERT_TRUE(given.has_value()) << given.error().message;
    EXPECT_EQ(*given, (ResolvedRuntime{RuntimeSource::Explicit, canonical}));
    // The name is the same kind of text that the log event above carries in runtime_source.
    EXPECT_EQ(diagnostic_name(given->source), "Explicit");
}

// The bundled search needs three things in order: the executable's path, its parent folder and a
// listing of the folder to search. Each block breaks one of them.
TEST(OrtRuntime, ExecutableFailures) {
    // The error code from the host becomes the single cause, while the message says which step
    // failed.
    RuntimeHost no_exe{
        []() -> std::expected<fs::path, std::error_code> {
            return std::unexpected(std::make_error_code(std::errc::permission_denied));
        },
        [](const char*) -> std::optional<std::string> { return std::nullopt; }};
    auto located = resolve_runtime(std::nullopt, ComputeProvider::Cpu, no_exe);
    ASSERT_FALSE(located.has_value());
    EXPECT_EQ(located.error().message, "locate current executable");
    EXPECT_EQ(located.error().causes.size(), 1u);

    // A path of one component, such as q, has an empty parent_path(), which leaves no folder to
    // search.
    RuntimeHost bare{[]() -> std::expected<fs::path, std::error_code> { return fs::path("q"); },
                     [](const char*) -> std::optional<std::string> { return std::nullopt; }};
    auto orphan = resolve_runtime(std::nullopt, ComputeProvider::Cpu, bare);
    ASSERT_FALSE(orphan.has_value());
    EXPECT_EQ(orphan.error().message, "current executable `q` has no parent");

    ScratchFolder dir;
    // The openvino folder does not exist here, so listing it fails with a cause. An openvino
    // folder that exists but is empty gives the not-found message instead, as ResolutionFailures
    // shows.
    auto unlisted =
        resolve_runtime(std::nullopt, ComputeProvider::OpenVinoCpu, host_in(dir.path()));
    ASSERT_FALSE(unlisted.has_value());
    EXPECT_EQ(unlisted.error().message,
              "scan executable directory `" + (dir / "openvino").string() + "`");
    EXPECT_EQ(unlisted.error().causes.size(), 1u);
}

// Only major and minor are kept, so 1.31.1 becomes {1, 31}. Both must be present and the minor
// part must be a plain number: 1 and 1.24-dev give no release at all.
TEST(OrtRuntime, ReleaseTexts) {
    struct Case {
        std::string text;
        std::optional<RuntimeRelease> release;
    };
    const std::vector<Case> cases{
        {"1.31.1", RuntimeRelease{1, 31}},
        {"1.24.0", RuntimeRelease{1, 24}},
        {"2.0", RuntimeRelease{2, 0}},
        {"1.23.2", RuntimeRelease{1, 23}},
        {"1", std::nullopt},
        {"1.x", std::nullopt},
        {"", std::nullopt},
        {"v1.24", std::nullopt},
        {"1.24-dev", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_runtime_release(c.text), c.release);
    }
    // These two lines hold the constants in place: 1.23 must stay below the minimum and 1.32 above
    // the tested release. Raising the tested release to 1.32 means changing the second line as
    // well.
    EXPECT_LT(*parse_runtime_release("1.23.2"), kMinimumRuntimeRelease);
    EXPECT_GT(*parse_runtime_release("1.32.0"), kTestedRuntimeRelease);
}

// The tests below change the process's runtime state. ctest runs each test in
// a process of its own; run directly, they skip once another test initialised
// the runtime.
#define REQUIRE_FRESH_PROCESS()                                                 \
    if (current_runtime() != nullptr) {                                         \
        GTEST_SKIP() << "needs a process whose runtime is not initialised yet"; \
    }

TEST(OrtRuntime, InitialisesOnceAndRefusesToSwitch) {
    // This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a
    // helper function it would leave only the helper and the test would go on.
    REQUIRE_FRESH_PROCESS();
    test::captured_log();
    const fs::path real = test::real_runtime_path();
    // Drops earlier events so that the four counted below all come from the first initialisation.
    test::take_events();
    auto first = initialize_runtime(real);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    auto events = test::take_events();
    ASSERT_EQ(events.size(), 4u);
    const char* messages[] = {"load ONNX Runtime dynamic library",
                              "ONNX Runtime dynamic library loaded",
                              "commit ONNX Runtime configuration", "ONNX Runtime initialized"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(events[i].message(), messages[i]);
        EXPECT_EQ(events[i].level(), "INFO");
        // The commit event, at index 2, carries no path, and text() then gives an empty string;
        // the other three name the library.
        EXPECT_EQ(events[i].text("runtime_path"), i == 2 ? "" : real.string());
    }
    ASSERT_NE(current_runtime(), nullptr);
    // Kept so that later calls can be checked for returning the same object, not merely some
    // runtime.
    const Runtime* runtime = current_runtime();
    EXPECT_NE(runtime->env, nullptr);

    // Asking again for the same path succeeds without loading anything: the pointer is unchanged
    // and a single DEBUG event replaces the four INFO ones.
    auto second = initialize_runtime(real);
    EXPECT_TRUE(second.has_value());
    EXPECT_EQ(current_runtime(), runtime);
    events = test::take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message(), "ONNX Runtime already initialized");
    EXPECT_EQ(events[0].level(), "DEBUG");
    EXPECT_EQ(events[0].text("runtime_path"), real.string());

    ScratchFolder dir;
    const fs::path other = dir / "libonnxruntime.so.1.31.1";
    // The link leads to the very library that is loaded and is still refused, so the paths are
    // compared as given and links are not followed here. Callers have to pass the same spelling
    // each time.
    fs::create_symlink(real, other);
    auto third = initialize_runtime(other);
    ASSERT_FALSE(third.has_value());
    EXPECT_EQ(third.error().message, "ONNX Runtime already initialized from `" + real.string() +
                                         "`; cannot switch to `" + other.string() + "`");
    // A refused switch leaves the running runtime as it was, so sessions that use it are not
    // affected.
    EXPECT_EQ(current_runtime(), runtime);
}

TEST(OrtRuntime, AnOldLibraryIsRefusedAndTheRealOneLoadsAfterIt) {
    REQUIRE_FRESH_PROCESS();
    const fs::path fake = VELMORA_FAKE_OLD_RUNTIME;
    auto refused = initialize_runtime(fake);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "load ONNX Runtime shared library `" + fake.string() + "`");
    ASSERT_EQ(refused.error().causes.size(), 1u);
    // The message names only the library; the reason is in the cause, where 1.23.0 is measured
    // against the minimum of 1.24 and the patch number plays no part.
    EXPECT_EQ(refused.error().causes[0], "ONNX Runtime 1.23.0 is older than the required 1.24");
    // A refusal must leave nothing behind, because a recorded path or runtime would block the real
    // library loaded further down.
    EXPECT_EQ(current_runtime(), nullptr);

    // The refused library is not reused for the same path either.
    auto again = initialize_runtime(fake);
    ASSERT_FALSE(again.has_value());
    // The whole error is compared, causes included, so the second attempt must fail for the same
    // reason as the first.
    EXPECT_EQ(again.error(), refused.error());

    // After a refusal another path may still be tried; only a success fixes the path for the
    // process.
    const fs::path real = test::real_runtime_path();
    auto loaded = initialize_runtime(real);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    ASSERT_NE(current_runtime(), nullptr);

    // The real library's path is the recorded one.
    EXPECT_TRUE(initialize_runtime(real).has_value());
    // The same file now fails with a different message: a runtime is in place, so the path is
    // rejected before its version matters.
    auto switched = initialize_runtime(fake);
    ASSERT_FALSE(switched.has_value());
    EXPECT_EQ(switched.error().message, "ONNX Runtime already initialized from `" + real.string() +
                                            "`; cannot switch to `" + fake.string() + "`");
}

// Covers two ways a load can fail before any version is known: a library that lacks the entry
// point, and a file that is no library at all.
TEST(OrtRuntime, ALibraryWithoutTheEntryPointIsRefused) {
    REQUIRE_FRESH_PROCESS();
    const fs::path fake = VELMORA_FAKE_NO_ENTRY_RUNTIME;
    auto refused = initialize_runtime(fake);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "load ONNX Runtime shared library `" + fake.string() + "`");
    ASSERT_EQ(refused.error().causes.size(), 1u);
    // OrtGetApiBase is the function through which ONNX Runtime hands out its API. Only that name
    // is looked for, so the rest of the wording may vary.
    EXPECT_NE(refused.error().causes[0].find("OrtGetApiBase"), std::string::npos)
        << refused.error().causes[0];

    ScratchFolder dir;
    // The name fits the pattern and the file is not empty, so it would pass resolution; the
    // failure appears only when it is loaded.
    write_file(dir / "libonnxruntime.so.1.31.1", "not an ELF file");
    auto unloadable = initialize_runtime(dir / "libonnxruntime.so.1.31.1");
    ASSERT_FALSE(unloadable.has_value());
    EXPECT_EQ(unloadable.error().causes.size(), 1u);
    // Checked after both attempts, so neither failure may leave a runtime behind.
    EXPECT_EQ(current_runtime(), nullptr);
}

}  // namespace
}  // namespace quorvantel::onnx
