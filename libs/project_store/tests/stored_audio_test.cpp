/*
 * Covers audio clips kept in a project database as 16-bit FLAC. put_audio validates the samples,
 * encodes them and adds a row whose id is a digest of its content; audio() reads the row, decodes
 * the stream and compares the two. Some tests drive the codec by itself, on one thread or several
 * and on damaged streams. Others use a scratch file with a second raw connection, so that rows can
 * be altered behind the store's back. The rest cover lookup, removal and replacement by role, role
 * texts and pan gains.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

#include "audio_test_support.hpp"
#include "velmora/base/hash.hpp"
#include "velmora/base/pcm16.hpp"
#include "velmora/track/definition.hpp"

namespace velmora::store {
namespace {

using testing::expect_error;
using testing::expect_ok;
using testing::RawDb;
using velmora::test_support::ScratchFolder;

TEST(StoredAudio, RoundTripsThroughSixteenBitFlac) {
    struct Case {
        const char* name;
        std::uint16_t channels;
        std::vector<float> samples;
        std::vector<float> expected;
    };
    // The expected values fit a scale by 32767 with rounding on the way in and a division by 32768
    // on the way out. So 0.75 becomes 24575.25 and is stored as 24575, while 0.25 becomes 8191.75
    // and is stored as 8192. Samples outside -1 to 1 are clipped to 32767 steps either way.
    const std::vector<Case> cases = {
        {"empty", 2, {}, {}},
        {"five stereo frames",
         2,
         {0.0f, 0.25f, -0.25f, 0.5f, 1.0f, -1.0f, 0.125f, 0.0f, -0.5f, 0.75f},
         {0.0f, 8192 / 32768.0f, -8192 / 32768.0f, 0.5f, 32767 / 32768.0f, -32767 / 32768.0f,
          4096 / 32768.0f, 0.0f, -0.5f, 24575 / 32768.0f}},
        {"clipped", 1, {1.5f, -3.0f, 0.5f}, {32767 / 32768.0f, -32767 / 32768.0f, 0.5f}},
    };
    auto store = testing::memory_store();
    for (const Case& c : cases) {
        const std::string id = expect_ok(
            store.put_audio("voice-1", AudioRole::Stem, 48000, c.channels, "k", c.samples));
        const AudioTrack track = expect_ok(store.audio(id));
        EXPECT_EQ(track.samples, c.expected) << c.name;
        // The frame count is that of the caller's samples, so the padding checked below has been
        // cut off again on loading.
        EXPECT_EQ(track.frames, c.samples.size() / c.channels) << c.name;
        EXPECT_EQ(track.channels, c.channels) << c.name;
        EXPECT_EQ(track.sample_rate, 48000u) << c.name;
        EXPECT_EQ(track.audio_id, id) << c.name;

        // Short clips are padded to 16 frames inside the stream only.
        const auto stream = decode_flac(expect_ok(encode_flac(c.samples, 48000, c.channels)));
        ASSERT_TRUE(stream) << stream.error();
        EXPECT_EQ(stream->frames, 16u) << c.name;
        EXPECT_EQ(stream->samples.size(), 16u * c.channels) << c.name;
    }
}

TEST(StoredAudio, IdIsContentDerivedAndRowsAreNeverReplaced) {
    ScratchFolder dir;
    auto store = testing::open_store(dir / "p.velmora");
    const auto samples = testing::tone(100, 1);
    // The same clip stored twice gives the same id and no second row. Changed metadata alone is
    // enough for a new id, even with equal samples.
    const std::string a =
        expect_ok(store.put_audio("voice-1", AudioRole::Stem, 48000, 1, "m", samples));
    const std::string again =
        expect_ok(store.put_audio("voice-1", AudioRole::Stem, 48000, 1, "m", samples));
    const std::string other =
        expect_ok(store.put_audio("voice-1", AudioRole::Stem, 48000, 1, "m2", samples));
    EXPECT_EQ(a, again);
    EXPECT_NE(a, other);

    // Encoding the samples again, outside the store, yields the bytes that went into the id. The
    // digest runs over track id, role text, metadata and those bytes, in this order.
    const auto flac = expect_ok(encode_flac(samples, 48000, 1));
    const std::string flac_text(flac.begin(), flac.end());
    EXPECT_EQ(a, base::blake3_hex_concat({"voice-1", "stem", "m", flac_text}));

    // Opens the file a second time, to look at the rows themselves and not at what the store
    // reports.
    RawDb raw(dir / "p.velmora");
    EXPECT_EQ(raw.integer("SELECT count(*) FROM audio_track"), 2);
    EXPECT_EQ(raw.text("SELECT role || ',' || sample_rate || ',' || channels || ',' || frames "
                       "FROM audio_track ORDER BY rowid LIMIT 1"),
              "stem,48000,1,100");
}

TEST(StoredAudio, EncodingIsDeterministic) {
    const auto samples = testing::tone(20000, 2);
    // Ids are digests over the encoded bytes, so an encoder whose output varied would store one
    // clip under several ids.
    EXPECT_EQ(expect_ok(encode_flac(samples, 44100, 2)), expect_ok(encode_flac(samples, 44100, 2)));
}

// Sets the encoder's thread count for one scope.
struct FlacThreads {
    explicit FlacThreads(std::uint32_t threads) { set_flac_encoder_threads(threads); }
    // Copying is ruled out so that the count is reset once, at the end of the scope that set it.
    FlacThreads(const FlacThreads&) = delete;
    FlacThreads& operator=(const FlacThreads&) = delete;
    // Goes back to 0, the default count, and not to the value before. An inner guard that ends
    // therefore also cancels an outer one.
    ~FlacThreads() { set_flac_encoder_threads(0); }
};

// Blocks are coded on several threads and joined in order: the stream is the
// one a single thread writes, whatever the number of threads, and decodes to
// the converted samples.
TEST(StoredAudio, StreamDoesNotDependOnTheThreadCount) {
    struct Case {
        std::uint16_t channels;
        std::vector<float> samples;
    };
    // Silence past 2048 blocks, with a little sound around blocks 128 and
    // 2048, where a frame's number takes one byte more in its header.
    std::vector<float> long_quiet(std::size_t{2100} * 4096 + 3, 0.0f);
    // FLAC writes frame numbers in a UTF-8 like form: one byte up to 127, two up to 2047, three
    // from 2048. These blocks lie on both sides of the two steps, and at the start and near the
    // end of the stream.
    for (const std::size_t block : std::array<std::size_t, 6>{0, 127, 128, 2047, 2048, 2099}) {
        const auto sound = testing::tone(300, 1);
        // The 300 samples begin 150 before the block does and so sound in two neighbouring blocks:
        // for block 128, which starts at sample 524288, they run from 524138 to 524437. Block 0
        // has nothing before it, so there they start at 0.
        std::copy(
            sound.begin(), sound.end(),
            long_quiet.begin() + static_cast<std::ptrdiff_t>(block > 0 ? block * 4096 - 150 : 0));
    }
    // More chunks than threads, a last block that is not full, a stream of
    // fewer blocks than threads, frame numbers of one, two and three bytes.
    for (const Case& c : {Case{1, testing::tone(300'001, 1)}, Case{2, testing::tone(150'007, 2)},
                          Case{1, testing::tone(9000, 1)}, Case{1, std::move(long_quiet)}}) {
        const auto& samples = c.samples;
        // Declared outside the scope below so that the bytes outlive the guard, which must be gone
        // before the loop sets other counts.
        FlacBytes one;
        {
            const FlacThreads threads(1);
            one = expect_ok(encode_flac(samples, 44100, c.channels));
        }
        // The 9000-sample clip fills three blocks, so 5 and 12 threads outnumber its work. The
        // final 0 selects the default count.
        for (const std::uint32_t count : {2u, 5u, 12u, 0u}) {
            const FlacThreads threads(count);
            EXPECT_EQ(expect_ok(encode_flac(samples, 44100, c.channels)), one)
                << count << " threads, " << c.channels << " channels";
        }
        // Equality with the single-threaded bytes says nothing about whether these are right, so
        // they are decoded and compared with the samples as well.
        const auto decoded = decode_flac(one);
        ASSERT_TRUE(decoded) << decoded.error();
        ASSERT_EQ(decoded->samples.size(), samples.size());
        std::vector<float> expected(samples.size());
        std::transform(samples.begin(), samples.end(), expected.begin(), [](float sample) {
            return static_cast<float>(base::pcm16_step(sample, base::Pcm16Rule::Clip)) / 32768.0f;
        });
        // Finds the first differing position, which makes a failure readable where printing
        // millions of samples would not be.
        const auto differ =
            std::mismatch(expected.begin(), expected.end(), decoded->samples.begin());
        EXPECT_EQ(differ.first, expected.end())
            << "sample " << (differ.first - expected.begin()) << " differs";
    }
}

TEST(StoredAudio, EncoderThreadCount) {
    // Has to come before the guard: it checks the count in force when none has been set.
    EXPECT_EQ(flac_encoder_threads(), track::default_workers());
    // A request above the limit is lowered to kMaxFlacThreads and not refused.
    const FlacThreads threads(40);
    EXPECT_EQ(flac_encoder_threads(), kMaxFlacThreads);
    // Set without a guard of its own; the one above is still alive and resets the count when the
    // test ends.
    set_flac_encoder_threads(3);
    EXPECT_EQ(flac_encoder_threads(), 3u);
}

TEST(StoredAudio, RefusesInvalidAudioAndStoresNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::uint32_t rate;
        std::uint16_t channels;
        std::vector<float> samples;
        std::string message;
    };
    // The 192000 Hz row passes the format check and is turned down by the encoder, hence its
    // different message. Its text is compared by prefix, as the encoder adds the details.
    const std::vector<Case> cases = {
        {48000, 3, {0, 0, 0}, "unsupported audio format 48000 Hz, 3 channels"},
        {0, 1, {0}, "unsupported audio format 0 Hz, 1 channels"},
        {48000, 0, {}, "unsupported audio format 48000 Hz, 0 channels"},
        // The format is checked before the alignment, the alignment before the values.
        {0, 2, {nan}, "unsupported audio format 0 Hz, 2 channels"},
        {48000, 2, {0, 0, 0, 0, 0, 0, 0}, "audio sample count is not frame-aligned"},
        {48000, 2, {0, 0, nan}, "audio sample count is not frame-aligned"},
        {48000, 1, {0, nan}, "audio contains non-finite sample"},
        {48000, 2, {0, -inf}, "audio contains non-finite sample"},
        {192000, 1, {0}, "FLAC encode: "},
    };
    auto store = testing::memory_store();
    for (const Case& c : cases) {
        const StoreError error =
            expect_error(store.put_audio("t", AudioRole::Stem, c.rate, c.channels, "", c.samples));
        ASSERT_TRUE(error.is<StoreError::Invalid>()) << error.display();
        EXPECT_TRUE(error.get_if<StoreError::Invalid>()->message.starts_with(c.message))
            << error.display();
    }
    // No samples at all is valid audio, provided the format is.
    EXPECT_TRUE(validate_audio(48000, 1, {}));
    // One count after all the rows shows that no refusal left anything behind in the table.
    auto count = store.connection().prepare("SELECT count(*) FROM audio_track");
    ASSERT_TRUE(count && *count->step());
    EXPECT_EQ(*count->column_i64(0), 0);
}

TEST(StoredAudio, RatesUpToTheLimitAreStored) {
    auto store = testing::memory_store();
    // Rates need not be common ones: from 1 Hz up to the limit, whole numbers such as 70001 are
    // kept exactly. The check below goes one past the limit.
    for (std::uint32_t rate : {1u, 70001u, 96000u}) {
        const std::string id =
            expect_ok(store.put_audio("t", AudioRole::Stem, rate, 1, "", testing::tone(300, 1)));
        EXPECT_EQ(expect_ok(store.audio(id)).sample_rate, rate);
    }
    EXPECT_EQ(expect_error(encode_flac(testing::tone(30, 1), 96001, 1)).display(),
              "invalid project data: FLAC encode: sample rate 96001 Hz is above the limit of "
              "96000 Hz");
}

TEST(StoredAudio, PutJoinsTheCallersTransaction) {
    auto store = testing::memory_store();
    {
        // The guard is dropped without a commit, so the clip must vanish with it. If put_audio
        // committed by itself, the clip would still be there afterwards.
        auto transaction = expect_ok(detail::Transaction::begin(store.connection()));
        expect_ok(store.put_audio("t", AudioRole::Mix, 48000, 2, "", testing::tone(10, 2)));
    }
    EXPECT_TRUE(expect_ok(store.audio_by_role(AudioRole::Mix)).empty());
}

// Stores one clip, then changes its row through `edit` and loads it again.
class StoredAudioRows : public ::testing::Test {
  protected:
    // Runs before each test, and the tests call it again for each case to get an unaltered row.
    // The connections are opened the first time only. The clip is the same each time, so id_ keeps
    // its value and texts built from it stay valid.
    void SetUp() override {
        if (!store_) {
            store_.emplace(testing::open_store(dir_ / "p.velmora"));
            raw_.emplace(dir_ / "p.velmora");
        }
        // A row with an existing id is never overwritten, so without this delete an altered row
        // would survive the put and spoil the next case.
        raw_->exec("DELETE FROM audio_track");
        id_ = expect_ok(
            store_->put_audio("voice-1", AudioRole::Stem, 48000, 2, "m", testing::tone(5000, 2)));
    }
    // The update needs no WHERE clause, since SetUp leaves a single row in the table.
    StoreError load_after(const std::string& update) {
        raw_->exec(update);
        return expect_error(store_->audio(id_));
    }
    // Declared first and so destroyed last, after both connections to the file in it have been
    // closed.
    ScratchFolder dir_;
    std::optional<ProjectStore> store_;
    std::optional<RawDb> raw_;
    std::string id_;
};

TEST_F(StoredAudioRows, RowDisagreementsAreReported) {
    struct Case {
        const char* update;
        std::string display;
    };
    // The stored clip has 5000 stereo frames at 48000 Hz, so 5001 claims one more than the stream
    // holds. A claim of fewer is no mismatch: the stream is then cut to the row.
    const std::string mismatch =
        "corrupt FLAC artifact `" + id_ + "`: database metadata does not match FLAC stream";
    // Role texts are compared with case, so `Stem` is unknown. For the four bytes that are no FLAC
    // stream the text ends at the id, since the decoder words the rest.
    const std::vector<Case> cases = {
        {"UPDATE audio_track SET role = 'Stem'", "invalid project data: unknown audio role `Stem`"},
        {"UPDATE audio_track SET frames = 5001", mismatch},
        {"UPDATE audio_track SET sample_rate = 44100", mismatch},
        {"UPDATE audio_track SET channels = 1", mismatch},
        // A claim far beyond the stream is compared, never allocated.
        {"UPDATE audio_track SET frames = 1099511627776", mismatch},
        {"UPDATE audio_track SET flac = x'00010203'", "corrupt FLAC artifact `" + id_ + "`: "},
    };
    for (const Case& c : cases) {
        SetUp();
        const StoreError error = load_after(c.update);
        EXPECT_TRUE(error.display().starts_with(c.display)) << c.update << ": " << error.display();
    }
}

TEST_F(StoredAudioRows, ColumnTypesAndRangesAreSqlErrors) {
    // These values fail while the columns are read: 4294967296 is one past 32 bits, 65536 one past
    // 16, and the others have the wrong sign or type. The error is therefore an SQL one and not a
    // report of a corrupt stream.
    for (const char* update :
         {"UPDATE audio_track SET sample_rate = 'x'",
          "UPDATE audio_track SET sample_rate = 4294967296",
          "UPDATE audio_track SET channels = 65536", "UPDATE audio_track SET frames = -1",
          "UPDATE audio_track SET flac = 'text'"}) {
        SetUp();
        const StoreError error = load_after(update);
        EXPECT_TRUE(error.is<StoreError::Sql>()) << update << ": " << error.display();
    }
}

TEST_F(StoredAudioRows, AFlippedFrameByteIsCorrupt) {
    // Works on the hex text, two digits to a byte, because that can be put straight back into the
    // update as a blob literal.
    auto flac = raw_->column("SELECT hex(flac) FROM audio_track").front();
    // Flip a byte well inside the first frame's data.
    const std::size_t at = flac.size() / 2;
    // Replaces one digit by another that is sure to differ. The blob keeps its length, so the
    // damage has to be noticed in decoding.
    flac[at] = flac[at] == '0' ? '1' : '0';
    const StoreError error = load_after("UPDATE audio_track SET flac = x'" + flac + "'");
    const auto* corrupt = error.get_if<StoreError::Corrupt>();
    ASSERT_NE(corrupt, nullptr) << error.display();
    EXPECT_EQ(corrupt->kind, "FLAC");
    EXPECT_EQ(corrupt->artifact_id, id_);
    EXPECT_FALSE(corrupt->message.empty());
}

TEST(StoredAudio, LongerStreamsAreCutToTheRowWithoutKeepingTheRest) {
    ScratchFolder dir;
    auto store = testing::open_store(dir / "p.velmora");
    // Ten minutes of silence compress to a small blob.
    const std::vector<float> silence(std::size_t{48000} * 600, 0.0f);
    const std::string id = expect_ok(store.put_audio("t", AudioRole::Stem, 48000, 1, "", silence));
    RawDb raw(dir / "p.velmora");
    EXPECT_LT(raw.integer("SELECT length(flac) FROM audio_track"), 200000);
    // Fewer frames than the stream has is accepted, and the row decides how much is returned.
    raw.exec("UPDATE audio_track SET frames = 3");
    const AudioTrack track = expect_ok(store.audio(id));
    EXPECT_EQ(track.samples, std::vector<float>(3, 0.0f));
    EXPECT_EQ(track.frames, 3u);

    const auto flac = expect_ok(encode_flac(silence, 48000, 1));
    const auto bounded = decode_flac(flac, 3);
    ASSERT_TRUE(bounded);
    // `frames` gives the length of the whole stream, while the limit applies to the samples kept.
    // The small capacity shows that the rest was never gathered and then thrown away.
    EXPECT_EQ(bounded->frames, silence.size());
    EXPECT_EQ(bounded->samples.size(), 3u);
    EXPECT_LT(bounded->samples.capacity(), 1000u);
}

// Streams long enough to be decoded in runs side by side: noise, which codes
// to about two bytes a sample, in lengths that end on a short block.
TEST(StoredAudio, LongStreamsDecodeToTheirSamples) {
    struct Case {
        const char* name;
        std::uint16_t channels;
        std::size_t frames;
        std::uint64_t keep_frames;
    };
    const std::vector<Case> cases = {
        {"mono, a short last block", 1, std::size_t{48000} * 20 + 123,
         std::numeric_limits<std::uint64_t>::max()},
        {"stereo", 2, std::size_t{48000} * 8 + 4096, std::numeric_limits<std::uint64_t>::max()},
        {"the first frames kept", 1, std::size_t{48000} * 20, 5000},
    };
    for (const Case& c : cases) {
        std::vector<float> samples(c.frames * c.channels);
        std::uint32_t seed = 12345;
        for (float& sample : samples) {
            // A fixed seed makes the noise the same on each run, and the unsigned arithmetic wraps
            // by definition. The upper 24 bits fit a float exactly; divided by 2^23, less 1, they
            // cover -1 up to just below 1, so 8388608 gives 0.
            seed = seed * 1664525u + 1013904223u;
            sample = static_cast<float>(seed >> 8) / static_cast<float>(1u << 23) - 1.0f;
        }
        std::vector<std::int16_t> steps(samples.size());
        (void)base::to_pcm16(samples, steps, base::Pcm16Rule::Clip);
        // The limit may be the largest 64-bit number, so the smaller value is taken before
        // multiplying by the channels, which could otherwise overflow.
        const std::size_t kept =
            static_cast<std::size_t>(std::min<std::uint64_t>(c.keep_frames, c.frames)) * c.channels;
        std::vector<float> expected(kept);
        for (std::size_t i = 0; i < kept; ++i) {
            expected[i] = static_cast<float>(steps[i]) / 32768.0f;
        }

        const auto flac = expect_ok(encode_flac(samples, 48000, c.channels));
        // More than 1 MiB of coded data, so that the test fails if the noise should ever compress
        // too well to give a long stream.
        ASSERT_GT(flac.size(), std::size_t{1} << 20) << c.name;
        const auto decoded = decode_flac(flac, c.keep_frames);
        ASSERT_TRUE(decoded) << c.name << ": " << decoded.error();
        EXPECT_EQ(decoded->frames, c.frames) << c.name;
        EXPECT_EQ(decoded->channels, c.channels) << c.name;
        EXPECT_EQ(decoded->sample_rate, 48000u) << c.name;
        // Compared as a plain condition, so that a failure does not print close to a million
        // samples.
        EXPECT_TRUE(decoded->samples == expected) << c.name;

        // A byte changed late in the stream, or its end cut off, fails it as
        // a whole.
        std::vector<std::uint8_t> changed(flac.begin(), flac.end());
        // An exclusive or with a value other than zero is certain to alter the byte.
        changed[changed.size() * 3 / 4] ^= 0x5A;
        EXPECT_FALSE(decode_flac(changed)) << c.name;
        const std::vector<std::uint8_t> cut(flac.begin(), flac.end() - 1000);
        EXPECT_FALSE(decode_flac(cut)) << c.name;
        // A header claiming the longest length a stream can declare (2^36 - 1
        // frames) is not believed up front: the decode fails as truncated
        // instead of allocating for it.
        std::vector<std::uint8_t> claimed(flac.begin(), flac.end());
        // The 36-bit frame count starts in the low half of byte 21 and fills bytes 22 to 25.
        // Setting just those four bits leaves the upper half, part of the sample size, as it was.
        claimed[21] |= 0x0F;
        std::fill(claimed.begin() + 22, claimed.begin() + 26, std::uint8_t{0xFF});
        const auto long_claim = decode_flac(claimed);
        ASSERT_FALSE(long_claim) << c.name;
        EXPECT_EQ(long_claim.error(), "FLAC stream is truncated") << c.name;
    }
}

TEST(StoredAudio, DecoderRefusesMalformedStreams) {
    const auto good = expect_ok(encode_flac(testing::tone(9000, 1), 48000, 1));
    // A stream without its last 100 bytes, one without the four-byte marker at its start, and one
    // with no bytes at all. Each must fail with a message.
    const std::vector<std::vector<std::uint8_t>> streams = {
        {good.begin(), good.end() - 100}, {good.begin() + 4, good.end()}, {}};
    for (const auto& stream : streams) {
        const auto decoded = decode_flac(stream);
        EXPECT_FALSE(decoded) << stream.size();
        if (!decoded) {
            EXPECT_FALSE(decoded.error().empty());
        }
    }
}

TEST(StoredAudio, LoadsByRoleInInsertionOrder) {
    ScratchFolder dir;
    auto store = testing::open_store(dir / "p.velmora");
    const std::string a =
        expect_ok(store.put_audio("A", AudioRole::Stem, 48000, 1, "1", testing::tone(10, 1)));
    const std::string b =
        expect_ok(store.put_audio("B", AudioRole::Stem, 48000, 1, "1", testing::tone(10, 1)));
    expect_ok(store.put_audio("A", AudioRole::Reference, 48000, 1, "", testing::tone(10, 1)));
    const std::string a2 =
        expect_ok(store.put_audio("A", AudioRole::Stem, 48000, 1, "2", testing::tone(10, 1)));
    // The order is a, b, a2, as stored; sorting by track would have put both clips of `A` first.
    // The reference clip stored in between does not appear.
    const auto stems = expect_ok(store.audio_by_role(AudioRole::Stem));
    ASSERT_EQ(stems.size(), 3u);
    EXPECT_EQ(stems[0].audio_id, a);
    EXPECT_EQ(stems[1].audio_id, b);
    EXPECT_EQ(stems[2].audio_id, a2);
    EXPECT_EQ(stems[2].metadata_ron, "2");
    EXPECT_EQ(expect_ok(store.audio(a)), stems[0]);

    RawDb raw(dir / "p.velmora");
    // One byte that is no FLAC stream. A single clip that does not decode fails the load of its
    // whole role, while other roles still load.
    raw.exec("UPDATE audio_track SET flac = x'66' WHERE audio_id = '" + b + "'");
    const StoreError error = expect_error(store.audio_by_role(AudioRole::Stem));
    EXPECT_TRUE(error.is<StoreError::Corrupt>()) << error.display();
    EXPECT_EQ(expect_ok(store.audio_by_role(AudioRole::Reference)).size(), 1u);
}

TEST(StoredAudio, ListsTheIdsOfARoleWithoutDecodingAClip) {
    ScratchFolder dir;
    auto store = testing::open_store(dir / "p.velmora");
    EXPECT_TRUE(expect_ok(store.audio_entries_by_role(AudioRole::Stem)).empty());
    const std::string a =
        expect_ok(store.put_audio("A", AudioRole::Stem, 48000, 1, "1", testing::tone(10, 1)));
    const std::string r =
        expect_ok(store.put_audio("A", AudioRole::Reference, 48000, 1, "", testing::tone(10, 1)));
    const std::string b =
        expect_ok(store.put_audio("B", AudioRole::Stem, 48000, 1, "1", testing::tone(10, 1)));
    const std::string a2 =
        expect_ok(store.put_audio("A", AudioRole::Stem, 48000, 1, "2", testing::tone(10, 1)));
    // Storing an identical clip again keeps its first row's place.
    expect_ok(store.put_audio("A", AudioRole::Stem, 48000, 1, "1", testing::tone(10, 1)));

    // A clip that no longer decodes is still listed.
    RawDb raw(dir / "p.velmora");
    raw.exec("UPDATE audio_track SET flac = x'66' WHERE audio_id = '" + b + "'");
    // An entry holds id, track and metadata but no samples, which is why the damaged clip can be
    // listed here although audio_by_role would fail on it.
    const std::vector<AudioEntry> expected{{a, "A", "1"}, {b, "B", "1"}, {a2, "A", "2"}};
    EXPECT_EQ(expect_ok(store.audio_entries_by_role(AudioRole::Stem)), expected);
    EXPECT_EQ(expect_ok(store.audio_entries_by_role(AudioRole::Reference)),
              (std::vector<AudioEntry>{{r, "A", ""}}));
    EXPECT_TRUE(expect_ok(store.audio_entries_by_role(AudioRole::Mix)).empty());
}

TEST(StoredAudio, UnknownIdIsNotFound) {
    auto store = testing::memory_store();
    EXPECT_EQ(expect_error(store.audio("abc")).display(), "artifact not found: audio `abc`");
}

TEST(StoredAudio, RemovesOneClipById) {
    auto store = testing::memory_store();
    const std::string older =
        expect_ok(store.put_audio("voice-1", AudioRole::Stem, 48000, 1, "a", testing::tone(10, 1)));
    const std::string newer =
        expect_ok(store.put_audio("voice-1", AudioRole::Stem, 48000, 1, "b", testing::tone(10, 1)));
    // The result is the number of clips removed, so removing the same id again gives 0 and no
    // error. The other clip shares track and role and has to stay.
    EXPECT_EQ(expect_ok(store.remove_audio(older)), 1u);
    EXPECT_EQ(expect_ok(store.remove_audio(older)), 0u);
    EXPECT_TRUE(expect_error(store.audio(older)).is<StoreError::NotFound>());
    EXPECT_EQ(expect_ok(store.audio(newer)).metadata_ron, "b");
}

TEST(StoredAudio, RemovesByTrackAndRole) {
    auto store = testing::memory_store();
    EXPECT_EQ(expect_ok(store.remove_audio_for_track("voice-1", AudioRole::Reference)), 0u);
    expect_ok(
        store.put_audio("voice-1", AudioRole::Reference, 48000, 1, "a", testing::tone(10, 1)));
    expect_ok(
        store.put_audio("voice-1", AudioRole::Reference, 48000, 1, "b", testing::tone(10, 1)));
    expect_ok(store.put_audio("voice-1", AudioRole::Stem, 48000, 1, "a", testing::tone(10, 1)));
    // Both reference clips go, whatever their metadata, and the stem of the same track remains.
    EXPECT_EQ(expect_ok(store.remove_audio_for_track("voice-1", AudioRole::Reference)), 2u);
    EXPECT_EQ(expect_ok(store.audio_by_role(AudioRole::Stem)).size(), 1u);
}

// A role's clips replaced by rows read from another file: the copies keep
// their ids and bytes, and read back as the source's samples; the file's
// other clips of that role go, its other roles stay. A row whose id is not
// its content's digest, or of another role, changes nothing.
TEST(StoredAudio, ReplacesARolesClipsWithRowsFromAnotherFile) {
    auto source = testing::memory_store();
    auto target = testing::memory_store();
    const std::string take = expect_ok(
        source.put_audio("voice-2", AudioRole::Reference, 48000, 1, "m", testing::tone(200, 1)));
    // stored_clip hands out the row as stored, ready to be put into another file under the same
    // id.
    const StoredClip row = expect_ok(source.stored_clip(take));
    EXPECT_EQ(row.frames, 200u);
    EXPECT_EQ(row.track_id, "voice-2");
    EXPECT_TRUE(expect_error(source.stored_clip("abc")).is<StoreError::NotFound>());

    const std::string own = expect_ok(
        target.put_audio("voice-2", AudioRole::Reference, 48000, 1, "", testing::tone(50, 1)));
    const std::string stem = expect_ok(
        target.put_audio("voice-2", AudioRole::Stem, 48000, 1, "k", testing::tone(50, 1)));

    // The track id is part of the digest, so this row no longer matches its own id. The second bad
    // row has a role other than the one being replaced.
    StoredClip renamed = row;
    renamed.track_id = "voice-3";
    StoredClip stem_row = row;
    stem_row.role = AudioRole::Stem;
    for (const StoredClip& bad : {renamed, stem_row}) {
        EXPECT_TRUE(
            expect_error(target.replace_clips_of_role(AudioRole::Reference, std::span(&bad, 1)))
                .is<StoreError::Invalid>());
    }
    // The target's own clip is still listed, so a refused call has not removed the old clips
    // first.
    EXPECT_EQ(expect_ok(target.audio_entries_by_role(AudioRole::Reference)).at(0).audio_id, own);

    EXPECT_EQ(expect_ok(target.replace_clips_of_role(AudioRole::Reference, std::span(&row, 1))),
              1u);
    EXPECT_EQ(expect_ok(target.stored_clip(take)), row);
    // Beyond the equal rows, the copy must also decode in the target to the same samples as in the
    // source.
    EXPECT_EQ(expect_ok(target.audio(take)), expect_ok(source.audio(take)));
    EXPECT_TRUE(expect_error(target.audio(own)).is<StoreError::NotFound>());
    EXPECT_EQ(expect_ok(target.audio(stem)).role, AudioRole::Stem);
    // The count is that of clips removed, not added: this call brings in nothing and still returns
    // 1. An empty list is thus the way to clear a role.
    EXPECT_EQ(expect_ok(target.replace_clips_of_role(AudioRole::Reference, {})), 1u);
    EXPECT_TRUE(expect_ok(target.audio_entries_by_role(AudioRole::Reference)).empty());
}

TEST(StoredAudio, FindsTheNewestClipOfTrackRoleAndMetadata) {
    auto store = testing::memory_store();
    EXPECT_EQ(expect_ok(store.find_audio("voice-1", AudioRole::Stem, "k")), std::nullopt);
    // The two stems have the same track, role and metadata and differ in length alone, which gives
    // them different ids. The one stored later is found. The mix stored after both does not count,
    // as its role differs.
    const std::string older =
        expect_ok(store.put_audio("voice-1", AudioRole::Stem, 48000, 1, "k", testing::tone(10, 1)));
    const std::string newer =
        expect_ok(store.put_audio("voice-1", AudioRole::Stem, 48000, 1, "k", testing::tone(11, 1)));
    expect_ok(store.put_audio("voice-1", AudioRole::Mix, 48000, 1, "k", testing::tone(12, 1)));
    EXPECT_NE(older, newer);
    EXPECT_EQ(expect_ok(store.find_audio("voice-1", AudioRole::Stem, "k")), newer);
    // Metadata is matched exactly, case included. Finding nothing is an empty result here, not an
    // error as with audio().
    EXPECT_EQ(expect_ok(store.find_audio("voice-1", AudioRole::Stem, "K")), std::nullopt);
    EXPECT_EQ(expect_ok(store.find_audio("voice-2", AudioRole::Stem, "k")), std::nullopt);
}

TEST(StoredAudio, RoleTexts) {
    for (AudioRole role : {AudioRole::Stem, AudioRole::Mix, AudioRole::Reference}) {
        // parse() must undo text() for each role, since the text is what the database row holds.
        EXPECT_EQ(expect_ok(AudioRole::parse(role.text())), role);
    }
    EXPECT_EQ(std::string(AudioRole(AudioRole::Reference).text()), "reference");
    EXPECT_EQ(expect_error(AudioRole::parse("MIX")).display(),
              "invalid project data: unknown audio role `MIX`");
}

TEST(StoredAudio, PanGains) {
    struct Case {
        float gain;
        float pan;
        float left;
        float right;
    };
    // The gains are the cosine and sine of (pan + 1) * π / 4 times the gain. Pan -0.5 gives an
    // angle of π/8, hence 0.9239 and 0.3827, and the squares of both sides add up to the square of
    // the gain. At pan 1 the left side is the cosine of a rounded π/2, which is not quite zero.
    for (const Case& c : std::vector<Case>{{2.0f, 0.0f, 1.4142135f, 1.4142135f},
                                           {1.0f, -1.0f, 1.0f, 0.0f},
                                           {1.0f, -0.5f, 0.9238795f, 0.38268346f},
                                           {1.0f, 1.0f, std::cos(1.5707964f), 1.0f}}) {
        const auto [left, right] = pan_gains(c.gain, c.pan);
        EXPECT_FLOAT_EQ(left, c.left) << c.pan;
        EXPECT_FLOAT_EQ(right, c.right) << c.pan;
    }
    // Pans out of range are held at the limits, while a NaN pan passes through to the gains.
    EXPECT_EQ(pan_gains(1.0f, 7.0f), pan_gains(1.0f, 1.0f));
    EXPECT_EQ(pan_gains(1.0f, -7.0f), pan_gains(1.0f, -1.0f));
    EXPECT_TRUE(std::isnan(pan_gains(1.0f, std::nanf("")).first));
}

TEST(StoredAudio, StoredStreamsPassTheReferenceTools) {
    ScratchFolder dir;
    for (std::uint16_t channels : {1, 2}) {
        const auto flac = expect_ok(encode_flac(testing::tone(10000, channels), 44100, channels));
        const fs::path file = dir / "clip.flac";
        testing::write_file(file, std::string(flac.begin(), flac.end()));
        // The flac tool's -t option decodes the file and checks it without writing any output, so
        // streams are judged by a decoder other than the store's own.
        const auto test = testing::run_command(std::string(VELMORA_FLAC_TOOL) + " -t -s " +
                                               testing::quoted(file));
        EXPECT_EQ(test.status, 0) << test.output;
        const auto info = testing::run_command(
            std::string(VELMORA_METAFLAC_TOOL) +
            " --show-min-blocksize --show-max-blocksize --show-bps --show-channels " +
            testing::quoted(file));
        // Both block sizes read 4096 although the 10000 frames end on a block of 1808, because the
        // stream's minimum leaves the last block out.
        EXPECT_EQ(info.output, "4096\n4096\n16\n" + std::to_string(channels) + "\n");
        const auto md5 = testing::run_command(std::string(VELMORA_METAFLAC_TOOL) +
                                              " --show-md5sum " + testing::quoted(file));
        // A digest of all zeros is how FLAC marks one that was not computed, and the test run
        // above would then have nothing to compare the decoded samples with.
        EXPECT_NE(md5.output, std::string(32, '0') + "\n");
    }
}

}  // namespace
}  // namespace velmora::store
