/*
 * Checks how one section of a voice model is identified, loaded and matched to a device, with
 * single fields changed on the same two-note definition. Identities are compared with a reference
 * to show which fields count for which section. Loads are judged by the handle or failure they
 * return and by the log events they leave, so the log is cleared before an exact count. Device
 * texts mostly come from a probe with stubbed answers or small shell scripts; where the real
 * machine answers, only the ending and length are checked.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "quorvantel/studio/definitions.hpp"
#include "quorvantel/studio/sections.hpp"
#include "quorvantel/studio/testing/fixture_project.hpp"
#include "studio_support.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace quorvantel::studio {
namespace {

namespace fs = std::filesystem;
namespace fx = testing;
using velmora::studio::FailureCode;
using velmora::test_support::ScratchFolder;
using velmora::track::VocalTrackDefinition;

// The order matters: the identity test indexes its results by position, so 0 is Timing, 1 Pitch, 2
// Acoustic and 3 Vocoder.
constexpr std::array<ModelSection, 4> kSections{ModelSection::Timing, ModelSection::Pitch,
                                                ModelSection::Acoustic, ModelSection::Vocoder};

// Builds a new definition on every call, so a test may change its fields freely. The voice folder
// it points to is shared, which is why a test that needs another model file works on a copy.
VocalTrackDefinition song() {
    return fx::two_notes_definition("voice-1", fx::basic_voice());
}

TEST(section_loading, IdentitiesShareWhatLoadsAlike) {
    const VocalTrackDefinition base = song();
    // Stands in for a folder's fingerprint. The identity takes it as plain text, so no voice file
    // has to be hashed here.
    const std::string fingerprint(64, 'a');
    auto identities = [&](const VocalTrackDefinition& d) {
        std::vector<std::string> out;
        out.reserve(kSections.size());
        for (ModelSection s : kSections) {
            out.push_back(section_identity(d, fingerprint, s));
        }
        return out;
    };
    const auto reference = identities(base);
    // An identity is 64 lower-case hexadecimal digits, whatever the length of the texts that went
    // into it.
    for (const std::string& identity : reference) {
        EXPECT_EQ(identity.size(), 64u);
        EXPECT_EQ(identity.find_first_not_of("0123456789abcdef"), std::string::npos);
    }

    // The pitch seed belongs to the Pitch section alone. Changing it must leave the other three
    // identities equal, or those sections would be told apart although they load alike.
    VocalTrackDefinition seeded = base;
    seeded.pitch_seed = 99;
    const auto other_seed = identities(seeded);
    EXPECT_EQ(other_seed[0], reference[0]);
    EXPECT_NE(other_seed[1], reference[1]);
    EXPECT_EQ(other_seed[2], reference[2]);
    EXPECT_EQ(other_seed[3], reference[3]);

    // The identity uses the stored thread count, so 0 and 1 differ in all four sections, even
    // though the device text below shows both as one thread.
    VocalTrackDefinition zero = base;
    zero.threads = 0;
    VocalTrackDefinition one = base;
    one.threads = 1;
    for (std::size_t i = 0; i < kSections.size(); ++i) {
        EXPECT_NE(identities(zero)[i], identities(one)[i]);
    }
    DeviceProbe probe;
    for (const VocalTrackDefinition& d : {zero, one}) {
        auto device = inference_device_for_section(d, ModelSection::Timing, probe);
        ASSERT_TRUE(device.has_value());
        EXPECT_TRUE(device->ends_with("*1")) << *device;
    }

    // Naming the provider for the section gives the same identity as leaving it to the general
    // provider, as long as both come to the same text.
    VocalTrackDefinition spelled = base;
    spelled.provider = "cpu";
    spelled.timing_provider = "cpu";
    EXPECT_EQ(identities(spelled)[0], reference[0]);
    // The provider text as written, not as parsed.
    spelled.pitch_provider = "cuda";
    EXPECT_NE(identities(spelled)[1], reference[1]);

    // Every other input of the identity.
    std::vector<VocalTrackDefinition> changed(5, base);
    // A trailing slash still names the same folder and the fingerprint passed in is unchanged, yet
    // the identity differs: the path counts as written.
    changed[0].model_path += "/";
    changed[1].runtime_id = "onnxruntime";
    changed[2].runtime_version = "1.31.1";
    // The melspec provider is the one that counts for the Acoustic section, hence the check at
    // index 2 below; the vocoder provider is checked at index 3.
    changed[3].melspec_provider = "cuda";
    changed[4].vocoder_provider = "cuda";
    EXPECT_NE(identities(changed[0])[0], reference[0]);
    EXPECT_NE(identities(changed[1])[0], reference[0]);
    EXPECT_NE(identities(changed[2])[3], reference[3]);
    EXPECT_NE(identities(changed[3])[2], reference[2]);
    EXPECT_NE(identities(changed[4])[3], reference[3]);
    EXPECT_NE(section_identity(base, std::string(64, 'b'), ModelSection::Vocoder), reference[3]);
    // Absent and empty texts are one part.
    VocalTrackDefinition empty = base;
    empty.runtime_id = "";
    // A section provider equal to the general one matches an unset one, so all four identities
    // must equal the reference.
    empty.melspec_provider = base.provider;
    EXPECT_EQ(identities(empty), reference);
}

TEST(section_loading, AllFourSectionsOfTheTestVoiceLoad) {
    test::captured_log();
    VocalTrackDefinition d = song();
    // An empty JSON list is a valid pitch expression, so the Pitch load passes with it; the
    // failure test uses a lone brace to get the opposite.
    d.pitch_expression = "[]";
    for (ModelSection s : kSections) {
        SCOPED_TRACE(std::string(section_name(s)));
        auto handle = load_section_handle(d, s);
        ASSERT_TRUE(handle.has_value()) << handle.error().message;
        EXPECT_EQ(handle->section(), s);
    }
    auto pitch = load_section_handle(d, ModelSection::Pitch);
    ASSERT_TRUE(pitch.has_value());
    // The handle gives a null pointer when asked for another model type than it holds. The fatal
    // check here protects the dereference on the next line, and the TimingModel check below shows
    // the null case.
    ASSERT_NE(pitch->get<PitchModel>(), nullptr);
    EXPECT_EQ(pitch->get<PitchModel>()->singer_range.top_key, 84);
    EXPECT_EQ(pitch->get<TimingModel>(), nullptr);
    // The studio always seeds p.bin.
    EXPECT_FALSE(test::take_events("seeded ONNX session load completed").empty());
}

// A copy of the test voice with one model file replaced.
fs::path voice_with(const ScratchFolder& dir, std::string_view file, const fs::path& replacement) {
    // Works on a copy so that the shared test voice stays as it is. The target name is fixed, so a
    // scratch folder can take only one such copy: a second recursive copy would meet existing
    // files and throw.
    fs::path voice = dir.path() / "voice";
    fs::copy(fx::basic_voice(), voice, fs::copy_options::recursive);
    // The file is already there from the recursive copy, so without the overwrite option this call
    // would fail.
    fs::copy_file(replacement, voice / file, fs::copy_options::overwrite_existing);
    return voice;
}

TEST(section_loading, LoadFailures) {
    test::captured_log();
    ScratchFolder dir;
    VocalTrackDefinition unseedable = song();
    unseedable.model_path =
        voice_with(dir, "p.bin", fx::test_voice_root() / "variants" / "pitch_no_random.bin");
    auto refused = load_section_handle(unseedable, ModelSection::Pitch);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              (StudioFailure{FailureCode::Engine,
                             "pitch model contract violation: cannot seed p.bin: no random ONNX "
                             "node was found",
                             false}));

    VocalTrackDefinition expression = song();
    expression.pitch_expression = "{";
    // Drops the events of earlier loads, so that the count below covers this one load only.
    test::captured_log().clear();
    auto unparsable = load_section_handle(expression, ModelSection::Pitch);
    ASSERT_FALSE(unparsable.has_value());
    EXPECT_EQ(unparsable.error().code, FailureCode::Engine);
    EXPECT_TRUE(unparsable.error().message.starts_with("invalid timing: pitch expression JSON: "))
        << unparsable.error().message;
    // One event despite the failure: the seeded session is loaded first and the expression is
    // parsed after it.
    EXPECT_EQ(test::take_events("seeded ONNX session load completed").size(), 1u);
    // Another kind does not read the expression.
    EXPECT_TRUE(load_section_handle(expression, ModelSection::Timing).has_value());

    // More threads than a session is made with: refused as the definition's
    // options are read, while the identity keeps the stored value.
    VocalTrackDefinition many = song();
    // This is 2 to the power of 31, one more than a signed 32-bit integer holds. The message must
    // show it in full, so it may not be narrowed before it is compared with the limit of 256.
    many.threads = 2147483648ULL;
    auto too_many = load_section_handle(many, ModelSection::Timing);
    ASSERT_FALSE(too_many.has_value());
    EXPECT_EQ(too_many.error(),
              (StudioFailure{FailureCode::InvalidProject,
                             "track definition asks for 2147483648 threads; at most 256 are "
                             "supported",
                             false}));
    EXPECT_NE(section_identity(many, "f", ModelSection::Timing),
              section_identity(song(), "f", ModelSection::Timing));

    VocalTrackDefinition provider = song();
    // The wrong name is on the vocoder, yet the Timing load is refused: the providers of the other
    // sections are parsed too, whichever section is asked for.
    provider.vocoder_provider = "gpu";
    EXPECT_EQ(load_section_handle(provider, ModelSection::Timing).error(),
              (StudioFailure{FailureCode::InvalidProject, "unknown provider `gpu`", false}));

    VocalTrackDefinition no_info = song();
    // A folder that does not exist is reported by the load as an Engine failure, not as
    // InvalidProject like the bad options above.
    no_info.model_path = dir.path() / "missing";
    auto missing = load_section_handle(no_info, ModelSection::Acoustic);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, FailureCode::Engine);
}

TEST(section_loading, VoiceFolderGuardComesBeforeAnyFingerprint) {
    fx::FixtureProject project = *fx::FixtureProject::create();
    auto store = *project.open();
    // The counter is compared with its own earlier value, since other tests in the same process
    // may already have raised it.
    const std::uint64_t before = velmora::store::detail::fingerprint_file_reads();
    // None of these is a voice folder: the file system root, the project's folder and the project
    // file itself. Fingerprinting the root would mean reading a whole disk, so the missing
    // info.toml has to be noticed before the first file is read.
    for (const std::filesystem::path& folder :
         {std::filesystem::path("/"), project.folder(), project.project_path()}) {
        VocalTrackDefinition d = song();
        d.model_path = folder.string();
        auto refused = singer_fingerprint(store, d);
        ASSERT_FALSE(refused.has_value()) << folder;
        EXPECT_EQ(refused.error(),
                  (StudioFailure{FailureCode::InvalidProject,
                                 "voice-model folder `" + folder.string() + "` has no info.toml",
                                 false}));
    }
    EXPECT_EQ(velmora::store::detail::fingerprint_file_reads(), before);

    auto fingerprint = singer_fingerprint(store, song());
    ASSERT_TRUE(fingerprint.has_value()) << fingerprint.error().message;
    EXPECT_EQ(fingerprint->size(), 64u);
}

// ---- devices --------------------------------------------------------------------

DeviceProbe stub_probe(const std::optional<std::string>& identifier = std::nullopt) {
    DeviceProbe probe;
    // The identifier is captured by copy because the probe outlives the reference parameter. It is
    // given for any provider, and an empty one leads to the generic device name.
    probe.device_identifier = [identifier](onnx::ComputeProvider) { return identifier; };
    probe.cpu_brand = [] { return std::optional<std::array<char, 48>>(); };
    return probe;
}

// Returns the Vocoder's device text for a provider and thread count. The probe is copied on each
// call, so the caller's probe stays as it was; a failure yields an empty text and a failed
// expectation.
std::string device(const DeviceProbe& base, std::string_view provider, std::uint64_t threads = 8) {
    DeviceProbe probe = base;
    VocalTrackDefinition d = song();
    d.provider = std::string(provider);
    d.threads = threads;
    auto text = inference_device_for_section(d, ModelSection::Vocoder, probe);
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

TEST(section_loading, CudaDeviceFromNvidiaSmi) {
    ScratchFolder dir;
    struct Case {
        const char* name;
        std::string script;
        std::string expected;
    };
    // Memory is rounded to whole GB as if by adding 512 and dividing by 1024: 700 gives 1212 /
    // 1024 = 1, 511 gives 0 and is left out, 512 gives 1. For the largest 64-bit value the sum has
    // to stop at the maximum instead of wrapping, which gives 18014398509481983. Only the first
    // output line counts, and output that does not parse or a non-zero exit falls back to the
    // generic name.
    const std::vector<Case> cases{
        {"named", "printf 'Test  GPU   X, 700\\n'", "Test GPU X 1GB*8"},
        {"below 512 MiB", "printf 'Test GPU, 511\\n'", "Test GPU*8"},
        {"512 MiB", "printf 'Test GPU, 512\\r\\nsecond, 9\\n'", "Test GPU 1GB*8"},
        {"plus sign", "printf 'G, +24576'", "G 24GB*8"},
        {"saturating", "printf 'G, 18446744073709551615\\n'", "G 18014398509481983GB*8"},
        {"no comma", "printf 'Test GPU 700\\n'", "NVIDIA GPU*8"},
        {"negative", "printf 'Test GPU, -5\\n'", "NVIDIA GPU*8"},
        {"not a number", "printf 'Test GPU, 7e2\\n'", "NVIDIA GPU*8"},
        {"exit 1", "printf 'Test GPU, 700\\n'; exit 1", "NVIDIA GPU*8"},
        {"not UTF-8", "printf 'Test \\377, 700\\n'", "NVIDIA GPU*8"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const fs::path script = dir.path() / ("smi" + std::to_string(i));
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before it is run.
        std::ofstream(script) << "#!/bin/sh\n" << cases[i].script << "\n";
        // A newly written file has no execute permission, and the probe has to start it as a
        // program.
        fs::permissions(script, fs::perms::owner_all);
        DeviceProbe probe = stub_probe();
        probe.nvidia_smi = script.string();
        EXPECT_EQ(device(probe, "cuda"), cases[i].expected);
    }

    // When the program cannot be started, the stubbed identifier is used in place of the generic
    // name.
    DeviceProbe absent = stub_probe("NVIDIA GPU device-0");
    absent.nvidia_smi = (dir.path() / "no-such-program").string();
    EXPECT_EQ(device(absent, "cuda"), "NVIDIA GPU device-0*8");

    // The outcome is kept: a later call does not run the program again.
    const fs::path counting = dir.path() / "counting";
    // Each run appends one line to the runs file, which makes the number of runs countable
    // afterwards.
    std::ofstream(counting) << "#!/bin/sh\necho run >> '" << (dir.path() / "runs").string()
                            << "'\nprintf 'Kept, 2048\\n'\n";
    fs::permissions(counting, fs::perms::owner_all);
    DeviceProbe kept = stub_probe();
    kept.nvidia_smi = counting.string();
    VocalTrackDefinition d = song();
    d.provider = "cuda";
    d.threads = 0;
    // Calls the function directly with one probe, because device() would hand over a fresh copy
    // each time. 2048 MiB becomes 2GB, and 0 threads are shown as 1.
    EXPECT_EQ(inference_device_for_section(d, ModelSection::Pitch, kept), "Kept 2GB*1");
    EXPECT_EQ(inference_device_for_section(d, ModelSection::Pitch, kept), "Kept 2GB*1");
    std::ifstream runs(dir.path() / "runs");
    std::string line;
    int count = 0;
    while (std::getline(runs, line)) {
        ++count;
    }
    EXPECT_EQ(count, 1);
}

TEST(section_loading, HungNvidiaSmiIsKilledAtTheLimit) {
    ScratchFolder dir;
    const fs::path script = dir.path() / "sleeper";
    // The script prints a valid line before it hangs, so the expected generic name shows that
    // output from a killed program is not used.
    std::ofstream(script) << "#!/bin/sh\nprintf 'Slow GPU, 4096\\n'\nsleep 10\n";
    fs::permissions(script, fs::perms::owner_all);
    DeviceProbe probe = stub_probe();
    probe.nvidia_smi = script.string();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(device(probe, "cuda"), "NVIDIA GPU*8");
    const auto took = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the program was given its time, the upper one that the 10 second
    // sleep was not waited out.
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_LT(took, std::chrono::seconds(6));
}

TEST(section_loading, OtherDevices) {
    const DeviceProbe plain = stub_probe();
    EXPECT_EQ(device(plain, "openvino_auto", 3), "OpenVINO AUTO (runtime-selected)*3");
    // The automatic device ignores the identifier, since the runtime makes the choice, and 0
    // threads count as 1 here too.
    EXPECT_EQ(device(stub_probe("ignored"), "openvino_auto", 0),
              "OpenVINO AUTO (runtime-selected)*1");
    EXPECT_EQ(device(plain, "openvino_gpu"), "OpenVINO GPU*8");
    EXPECT_EQ(device(plain, "openvino_npu"), "OpenVINO NPU*8");
    EXPECT_EQ(device(stub_probe("Intel  GPU device-1"), "openvino_gpu"), "Intel GPU device-1*8");

    // The processor brand, trimmed of NULs and blanks, white space collapsed.
    auto brand = [](std::string_view text) {
        DeviceProbe probe = stub_probe("CPU device-0");
        std::array<char, 48> bytes{};
        // The copy has no bounds check of its own: a brand text may be at most 48 bytes long.
        // Shorter ones leave NULs at the end.
        std::copy(text.begin(), text.end(), bytes.begin());
        probe.cpu_brand = [bytes] { return std::optional(bytes); };
        return device(probe, "cpu");
    };
    // The explicit length of 25 is needed because the literal starts with NULs; without it the
    // string would end before its first character.
    EXPECT_EQ(brand(std::string("\0\0  Test(R)  CPU @ 3GHz  ", 25)), "Test(R) CPU @ 3GHz*8");
    EXPECT_EQ(brand(std::string(48, '\0')), "CPU device-0*8");
    EXPECT_EQ(brand(std::string("  \0  ", 5)), "CPU device-0*8");
    // Bytes that are not UTF-8 are dropped as a whole, and the identifier takes their place.
    EXPECT_EQ(brand("\xff\xfe"), "CPU device-0*8");
    EXPECT_EQ(device(plain, "openvino_cpu"), "CPU*8");

    // This machine's processor.
    VocalTrackDefinition d = song();
    // Without a probe argument the real machine is asked, so only the thread suffix and some text
    // before it can be expected.
    auto here = inference_device_for_section(d, ModelSection::Timing);
    ASSERT_TRUE(here.has_value());
    EXPECT_TRUE(here->ends_with("*1")) << *here;
    EXPECT_GT(here->size(), 2u);

    d.timing_provider = "tpu";
    EXPECT_EQ(inference_device_for_section(d, ModelSection::Timing).error().message,
              "unknown provider `tpu`");
}

}  // namespace
}  // namespace quorvantel::studio
