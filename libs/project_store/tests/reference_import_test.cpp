/*
 * Checks how WAV and FLAC files become reference clips in a project store. The file name's
 * extension picks the decoder, the decoder yields float samples with a rate and channel count, and
 * the store then applies its own limits and keeps the clip at 16-bit precision. WAV inputs are
 * assembled byte by byte from the chunk helpers, so a case can break exactly one rule; some cases
 * call the decoders directly, others go through `import_reference` and read the clip back.
 * Refusals are compared by their displayed text, which makes the wording part of what is tested.
 */
#include <cmath>
#include <cstring>

#include "velmora/base/fs.hpp"

#include "audio_test_support.hpp"

namespace velmora::store {
namespace {

using testing::chunk;
using testing::expect_error;
using testing::expect_ok;
using testing::fmt_body;
using testing::le16;
using testing::le32;
using testing::pcm_wav;
using testing::riff;
using velmora::test_support::ScratchFolder;

// A short valid stereo WAV.
std::string small_wav() {
    // Four samples at two channels make two frames. Divided by 32768 they read back as 0.5, -0.5,
    // 0 and 0.25.
    return pcm_wav(2, 44100, 16, testing::pcm16_data({16384, -16384, 0, 8192}));
}

TEST(ReferenceImport, FormatComesFromTheExtensionOnly) {
    ScratchFolder dir;
    auto store = testing::memory_store();
    const auto flac = expect_ok(encode_flac(testing::tone(100, 1), 48000, 1));
    const std::string flac_bytes(flac.begin(), flac.end());
    struct Case {
        const char* name;
        std::string contents;
        bool accepted;
    };
    // Case does not matter in the extension, and only the last one counts, so `take.wav.bak`
    // fails. `.wav` fails because a leading dot starts a file name with no extension, and `take.`
    // has just a dot. The last name ends in a byte that is not valid UTF-8. Every refused file
    // holds a good WAV, so the name alone causes the refusal.
    for (const Case& c : std::vector<Case>{{"Take.WAV", small_wav(), true},
                                           {"take.Flac", flac_bytes, true},
                                           {"take", small_wav(), false},
                                           {"take.mp3", small_wav(), false},
                                           {"take.wav.bak", small_wav(), false},
                                           {".wav", small_wav(), false},
                                           {"take.", small_wav(), false},
                                           {"take.w\xFF", small_wav(), false}}) {
        const fs::path path = dir / c.name;
        testing::write_file(path, c.contents);
        const auto result = store.import_reference("voice-1", path, "m");
        if (c.accepted) {
            EXPECT_TRUE(result) << c.name << ": " << result.error().display();
        } else {
            EXPECT_EQ(expect_error(result).display(), "invalid project data: reference `" +
                                                          base::path_text(path) +
                                                          "` must be WAV or FLAC")
                << c.name;
        }
    }
    // A path ending in `..` has no extension either, so a folder is refused with the same message.
    EXPECT_EQ(expect_error(store.import_reference("voice-1", dir.path() / "..", "")).display(),
              "invalid project data: reference `" + base::path_text(dir.path() / "..") +
                  "` must be WAV or FLAC");
}

TEST(ReferenceImport, UnreadableFiles) {
    ScratchFolder dir;
    auto store = testing::memory_store();
    const auto flac = expect_ok(encode_flac(testing::tone(100, 1), 48000, 1));
    // FLAC bytes under a `.wav` name go to the WAV decoder, which stops at the missing RIFF tag;
    // the contents do not redirect the import.
    testing::write_file(dir / "flac.wav", std::string(flac.begin(), flac.end()));

    EXPECT_EQ(expect_error(store.import_reference("v", dir / "flac.wav", "")).display(),
              "invalid project data: WAV decode: no RIFF tag found");
    EXPECT_EQ(expect_error(store.import_reference("v", dir / "missing.wav", "")).display(),
              fmt::format("invalid project data: WAV decode: open {}: No such file or directory",
                          (dir / "missing.wav").string()));
    // A missing FLAC is an `Io` error, whereas the missing WAV above is reported as invalid data
    // with a decode prefix.
    const StoreError missing_flac =
        expect_error(store.import_reference("v", dir / "missing.flac", ""));
    EXPECT_TRUE(missing_flac.is<StoreError::Io>()) << missing_flac.display();
    EXPECT_EQ(missing_flac.display(),
              fmt::format("project I/O error: open {}: No such file or directory",
                          (dir / "missing.flac").string()));

    testing::write_file(dir / "bad.flac", "fLaC not really");
    const StoreError bad = expect_error(store.import_reference("v", dir / "bad.flac", ""));
    ASSERT_TRUE(bad.is<StoreError::Invalid>()) << bad.display();
    const std::string bad_bytes = "fLaC not really";
    // The expected text is taken from `decode_flac` on the same bytes, so the import must pass the
    // decoder's message on unchanged and the test does not depend on its wording.
    const auto decoded = decode_flac(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bad_bytes.data()), bad_bytes.size()));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(bad.get_if<StoreError::Invalid>()->message, decoded.error());
}

TEST(ReferenceImport, WavSampleConversions) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<float> expected;
    };
    // The extensible header adds 22 bytes: 2 for the valid bits, 4 for the channel mask and 16 for
    // the sub-format, whose first two bytes hold tag 1, PCM. The explicit length 14 keeps the
    // string from ending at its first zero byte.
    const std::string extensible_fmt =
        fmt_body(0xFFFE, 1, 48000, 16) + le16(22) + le16(16) + le32(4) + le16(1) +
        std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    float one_and_half = 1.5f;
    std::string float_data(4, '\0');
    std::memcpy(float_data.data(), &one_and_half, 4);
    // Integers are divided by half their range: 16384 / 32768 = 0.5 and 8388607 / 8388608 =
    // 0.99999988. 8-bit data is unsigned around 128, so 255 gives (255 - 128) / 128 = 0.9921875.
    // Floats pass through unscaled and unclipped, hence 1.5. In the last case both skipped chunks
    // have odd lengths, 3 and 1, so ignoring the pad byte would misplace the next chunk header.
    const std::vector<Case> cases = {
        {"16-bit", pcm_wav(1, 48000, 16, testing::pcm16_data({16384, -32768})), {0.5f, -1.0f}},
        {"24-bit",
         pcm_wav(1, 48000, 24, std::string("\xFF\xFF\x7F\x00\x00\x80", 6)),
         {0.99999988f, -1.0f}},
        {"8-bit", pcm_wav(1, 48000, 8, std::string("\x00\xFF\x80", 3)), {-1.0f, 0.9921875f, 0.0f}},
        {"32-bit integer", pcm_wav(1, 48000, 32, le32(0x40000000)), {0.5f}},
        {"32-bit float", pcm_wav(1, 48000, 32, float_data, 3), {1.5f}},
        {"extensible", riff(chunk("fmt ", extensible_fmt) + chunk("data", le16(0x2000))), {0.25f}},
        {"unknown chunks skipped with their pad byte",
         riff(chunk("LIST", "odd") + chunk("fmt ", fmt_body(1, 1, 48000, 16)) + chunk("junk", "x") +
              chunk("data", le16(0x4000))),
         {0.5f}},
    };
    for (const Case& c : cases) {
        const auto wav = decode_wav_bytes(c.file);
        ASSERT_TRUE(wav) << c.name << ": " << wav.error().display();
        EXPECT_EQ(wav->samples, c.expected) << c.name;
        EXPECT_EQ(wav->sample_rate, 48000u) << c.name;
        EXPECT_EQ(wav->channels, 1) << c.name;
    }
}

TEST(ReferenceImport, WavRefusals) {
    struct Case {
        const char* name;
        std::string file;
        std::string message;
    };
    // A chunk that claims more bytes than remain is normally refused as running past the end, as
    // with `LIST` and its 99. A `data` chunk is reported differently: 100 claimed with 2 present
    // is truncated sample data. The partial sample has 3 bytes, one and a half 16-bit samples.
    const std::vector<Case> cases = {
        {"no WAVE", "RIFF" + le32(4) + "AVI ", "WAV decode: no WAVE tag found"},
        {"no fmt", riff(chunk("data", "")), "WAV decode: no fmt chunk"},
        {"no data", riff(chunk("fmt ", fmt_body(1, 1, 48000, 16))), "WAV decode: no data chunk"},
        {"short fmt", riff(chunk("fmt ", "abc")), "WAV decode: fmt chunk is too short"},
        {"format tag", pcm_wav(1, 48000, 16, "", 2), "WAV decode: unsupported format tag 2"},
        {"chunk past the end", riff(chunk("fmt ", fmt_body(1, 1, 48000, 16))) + "LIST" + le32(99),
         "WAV decode: chunk runs past the end of the file"},
        {"64-bit float", pcm_wav(1, 48000, 64, std::string(8, '\0'), 3),
         "unsupported sample format: 64-bit float"},
        {"truncated data",
         riff(chunk("fmt ", fmt_body(1, 1, 48000, 16))) + "data" + le32(100) + "ab",
         "WAV sample data is truncated"},
        {"partial sample", pcm_wav(1, 48000, 16, "abc"), "WAV sample data ends inside a sample"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expect_error(decode_wav_bytes(c.file)).display(),
                  "invalid project data: " + c.message)
            << c.name;
    }
}

TEST(ReferenceImport, StoresTheFileAsAReferenceClip) {
    ScratchFolder dir;
    auto store = testing::memory_store();
    // CRLF line ends are used so that a newline conversion on the way in or out would fail the
    // exact comparison below.
    const std::string metadata =
        "(\r\n  source_path: \"take.wav\",\r\n  offset_frames: 0,\r\n  gain: 1.0,\r\n  pan: "
        "0.0,\r\n  mute: false,\r\n)";
    testing::write_file(dir / "take.wav", small_wav());
    const std::string id = expect_ok(store.import_reference("voice-3", dir / "take.wav", metadata));
    const AudioTrack clip = expect_ok(store.audio(id));
    EXPECT_EQ(clip.role, AudioRole::Reference);
    EXPECT_EQ(clip.track_id, "voice-3");
    EXPECT_EQ(clip.sample_rate, 44100u);
    EXPECT_EQ(clip.channels, 2);
    EXPECT_EQ(clip.metadata_ron, metadata);
    EXPECT_EQ(clip.samples, (std::vector<float>{0.5f, -0.5f, 0.0f, 0.25f}));

    // Float samples beyond full scale are clipped when stored.
    float loud = 1.5f;
    std::string data(4, '\0');
    std::memcpy(data.data(), &loud, 4);
    testing::write_file(dir / "loud.wav", pcm_wav(1, 48000, 32, data, 3));
    const AudioTrack clipped =
        expect_ok(store.audio(expect_ok(store.import_reference("v", dir / "loud.wav", ""))));
    // 1.5 ends at the largest 16-bit value, 32767, which reads back just under 1.0.
    EXPECT_EQ(clipped.samples, std::vector<float>{32767 / 32768.0f});
}

TEST(ReferenceImport, StoreLimitsApplyToImportedFiles) {
    ScratchFolder dir;
    auto store = testing::memory_store();
    struct Case {
        const char* name;
        std::string file;
        std::string message;
    };
    // These files are well-formed WAV as far as their headers go, and the limits come from storing
    // them. 12 bytes are one frame of six channels; 6 bytes are three samples, which do not divide
    // into stereo frames.
    for (const Case& c : std::vector<Case>{
             {"six.wav", pcm_wav(6, 44100, 16, std::string(12, '\0')),
              "invalid project data: unsupported audio format 44100 Hz, 6 channels"},
             {"fast.wav", pcm_wav(1, 192000, 16, std::string(2, '\0')),
              "invalid project data: FLAC encode: "},
             {"odd.wav", pcm_wav(2, 48000, 16, std::string(6, '\0')),
              "invalid project data: audio sample count is not frame-aligned"},
         }) {
        testing::write_file(dir / c.name, c.file);
        const std::string shown =
            expect_error(store.import_reference("v", dir / c.name, "")).display();
        // Only the start is compared, because the FLAC encoder's own text follows its prefix.
        EXPECT_TRUE(shown.starts_with(c.message)) << c.name << ": " << shown;
    }
    // A refused import must not leave a partial clip behind.
    EXPECT_TRUE(expect_ok(store.audio_by_role(AudioRole::Reference)).empty());
}

TEST(ReferenceImport, FlacFilesFromTheReferenceEncoder) {
    ScratchFolder dir;
    auto store = testing::memory_store();
    // The path of the command-line encoder comes from a build-time macro. Using that tool gives
    // FLAC files that `encode_flac` did not produce.
    const std::string flac_tool = VELMORA_FLAC_TOOL;
    // 24-bit mono: 8388607, -4194304.
    testing::write_file(dir / "deep.wav",
                        pcm_wav(1, 44100, 24, std::string("\xFF\xFF\x7F\x00\x00\xC0", 6)));
    auto made = testing::run_command(flac_tool + " -s -f -o " + testing::quoted(dir / "deep.flac") +
                                     " " + testing::quoted(dir / "deep.wav"));
    ASSERT_EQ(made.status, 0) << made.output;
    const auto bytes = testing::read_file(dir / "deep.flac");
    const auto decoded = decode_flac(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(decoded) << decoded.error();
    // The decoder keeps all 24 bits: 8388607 / 8388608 and -4194304 / 8388608 = -0.5.
    EXPECT_EQ(decoded->samples, (std::vector<float>{8388607 / 8388608.0f, -0.5f}));
    EXPECT_EQ(decoded->sample_rate, 44100u);
    const AudioTrack clip =
        expect_ok(store.audio(expect_ok(store.import_reference("v", dir / "deep.flac", ""))));
    // Storing reduces the clip to 16 bits, so the first sample drops to 32767 / 32768, while -0.5
    // fits exactly.
    EXPECT_EQ(clip.samples, (std::vector<float>{32767 / 32768.0f, -0.5f}));

    testing::write_file(dir / "three.wav", pcm_wav(3, 48000, 16, std::string(6, '\0')));
    // `--channel-map=none` keeps the tool from assigning speaker positions to the three channels.
    // Its exit status is asserted first, so the refusal below comes from the import and not from a
    // failed encode.
    made = testing::run_command(flac_tool + " -s -f --channel-map=none -o " +
                                testing::quoted(dir / "three.flac") + " " +
                                testing::quoted(dir / "three.wav"));
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_EQ(expect_error(store.import_reference("v", dir / "three.flac", "")).display(),
              "invalid project data: unsupported FLAC stream format");
}

}  // namespace
}  // namespace velmora::store
