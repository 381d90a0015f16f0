/*
 * Pins the byte form and the debug text of requests and events. Expected bytes are spelled out or
 * made by patching a valid encoding, then compared with what encode and encode_into produce or
 * given to the decoders. The sample records share one header, so a field can be addressed by a
 * fixed offset: header, 4-byte kind index, then the fields in schema order, with texts and lists
 * behind an 8-byte count. Cut, patched or overcounted payloads must come back as described errors,
 * while an output buffer that is too small must end the process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "samples.hpp"
#include "velmora/studio/codec.hpp"
#include "velmora/studio/constants.hpp"
#include "velmora/studio/debug_text.hpp"
#include "velmora/studio/frame.hpp"

namespace velmora::studio {
namespace {

using samples::ascii;
using samples::concat;
using samples::event;
using samples::hex;
using samples::request;
using samples::to_hex;

// The header every sample record starts with: the tag, request-1, job-1 and
// the revision; 66 bytes, so a sample's kind index starts at offset 66.
constexpr std::size_t header_size = 66;

Bytes framed(const Bytes& payload) {
    auto prefix = frame_prefix(static_cast<std::uint32_t>(payload.size()));
    return concat({Bytes(prefix.begin(), prefix.end()), payload});
}

// Works on its own copy and overwrites without changing the size, so counts outside the patch stay
// valid and the patched value is the one fault. at() throws if an offset lies outside the payload.
Bytes patched(Bytes bytes, std::size_t offset, std::initializer_list<std::uint8_t> values) {
    for (auto v : values) {
        bytes.at(offset++) = v;
    }
    return bytes;
}

TEST(StudioRecords, SharedConstants) {
    EXPECT_EQ(engine_version, "0.1.0-beta.1");
    EXPECT_EQ(protocol_tag, "quorvantel.studio/v1");
    EXPECT_EQ(max_frame_length, 16777216U);
}

// The payload is 8 + 20 for the tag, 8 + 9 and 8 + 5 for the two ids, 8 for the revision and 4 for
// the kind, 70 bytes in all. That is 0x46 in the big-endian prefix, which does not count its own 4
// bytes; with them the frame has 74. The integers inside the payload are little-endian.
TEST(StudioRecords, AcceptedFrameIsSeventyFourBytes) {
    const Event accepted = event(EventKind::Accepted{});
    const Bytes expected =
        concat({hex("00 00 00 46"), hex("14 00 00 00 00 00 00 00"), ascii("quorvantel.studio/v1"),
                hex("09 00 00 00 00 00 00 00"), ascii("request-1"), hex("05 00 00 00 00 00 00 00"),
                ascii("job-1"), hex("00 00 00 00 00 00 00 00"), hex("00 00 00 00")});
    ASSERT_EQ(expected.size(), 74U);
    EXPECT_EQ(to_hex(framed(encode(accepted))), to_hex(expected));
    EXPECT_EQ(encoded_size(accepted), 70U);
}

TEST(StudioRecords, EnsureStagePayload) {
    const Request ensure = request(RequestKind::EnsureStage{"track-1", Stage::Stem}, 7);
    const Bytes payload = encode(ensure);
    // The 66-byte header, then 4 for the kind index, 8 + 7 for the text and 4 for the stage.
    ASSERT_EQ(payload.size(), 89U);
    // EnsureStage is request kind 1 and Stem is stage 6, both counted from 0 in schema order; the
    // 7 between them is the length of the text.
    const Bytes tail =
        concat({hex("01 00 00 00 07 00 00 00 00 00 00 00"), ascii("track-1"), hex("06 00 00 00")});
    EXPECT_EQ(
        to_hex(Bytes(payload.end() - static_cast<std::ptrdiff_t>(tail.size()), payload.end())),
        to_hex(tail));
    // The revision follows the tag and both ids: 28 + 17 + 13 = 58.
    EXPECT_EQ(to_hex(Bytes(payload.begin() + 58, payload.begin() + 66)),
              to_hex(hex("07 00 00 00 00 00 00 00")));
    EXPECT_EQ(decode_request(payload), ensure);
}

TEST(StudioRecords, CompletedWithAndWithoutArtifact) {
    struct Case {
        std::optional<std::string> artifact_id;
        Bytes kind_bytes;
    };
    // 0A is event kind 10. Without an artifact a single 0 marker byte ends the record; with one
    // the marker is 1 and the text follows as its 8-byte count and its one byte.
    const Case cases[] = {
        {std::nullopt, hex("0A 00 00 00 00")},
        {"a", hex("0A 00 00 00 01 01 00 00 00 00 00 00 00 61")},
    };
    for (const auto& c : cases) {
        const Event completed = event(EventKind::Completed{c.artifact_id});
        const Bytes payload = encode(completed);
        ASSERT_EQ(payload.size(), header_size + c.kind_bytes.size());
        EXPECT_EQ(to_hex(Bytes(payload.begin() + header_size, payload.end())),
                  to_hex(c.kind_bytes));
        EXPECT_EQ(decode_event(payload), completed);
    }
}

TEST(StudioRecords, EmptyTextsAndListsAreEightZeroBytes) {
    const Request empty{.protocol = "",
                        .request_id = "",
                        .job_id = "",
                        .revision = 0,
                        .kind = RequestKind::ModelLoad{}};
    const Bytes payload = encode(empty);
    // The 32 zero bytes are the counts of the tag and the two ids plus the revision. Kind 5
    // follows, then the count of the empty model list, 44 bytes in all.
    EXPECT_EQ(to_hex(payload), to_hex(concat({Bytes(32, 0), hex("05 00 00 00"), Bytes(8, 0)})));
    EXPECT_EQ(decode_request(payload), empty);

    // A list holding one empty text is not an empty list: its count is 1 and the element adds 8
    // zero bytes of its own.
    const Event keys = event(EventKind::ModelKeepAlive{{""}});
    const Bytes keys_payload = encode(keys);
    EXPECT_EQ(to_hex(Bytes(keys_payload.begin() + header_size, keys_payload.end())),
              to_hex(concat({hex("09 00 00 00 01 00 00 00 00 00 00 00"), Bytes(8, 0)})));
    EXPECT_EQ(decode_event(keys_payload), keys);
}

// Texts are copied in pieces chosen by their length: every length up to
// and past the largest piece gives its count and then exactly its bytes, in
// both encoders.
TEST(StudioRecords, TextsOfEveryShortLengthAreCopiedExactly) {
    for (std::size_t length = 0; length <= 70; ++length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            text.push_back(static_cast<char>('a' + i % 26));
        }
        const Request r = request(RequestKind::CancelJob{text});
        Bytes count(8, 0);
        // The count is little-endian and lengths stop at 70, so the lowest byte is enough.
        count[0] = static_cast<std::uint8_t>(length);
        // Built from the encoding of an empty text, which ends in a count of 0. The text is
        // appended, and the right count is then written at offset 70, behind the header and the
        // 4-byte kind index.
        const Bytes expected = concat({encode(request(RequestKind::CancelJob{""})), ascii(text)});
        Bytes want = expected;
        std::copy(count.begin(), count.end(), want.begin() + header_size + 4);
        const Bytes payload = encode(r);
        EXPECT_EQ(to_hex(payload), to_hex(want)) << "length " << length;
        // The 5 spare bytes keep the value 0xab unless encode_into writes past the record's end,
        // which the check below would show.
        Bytes into(payload.size() + 5, 0xab);
        ASSERT_EQ(encode_into(r, into), payload.size());
        EXPECT_EQ(
            to_hex(Bytes(into.begin(), into.begin() + static_cast<std::ptrdiff_t>(payload.size()))),
            to_hex(want))
            << "length " << length;
        EXPECT_TRUE(std::all_of(into.begin() + static_cast<std::ptrdiff_t>(payload.size()),
                                into.end(), [](std::uint8_t b) { return b == 0xab; }));

        // The same text with fields after it, which encode_into may write
        // into before it writes them.
        Request early = request(RequestKind::CancelJob{"job-7"});
        // The request id has the job id, the revision and the kind after it, so a piece copied too
        // long would run into them and has to be overwritten correctly.
        early.request_id = text;
        const Bytes early_payload = encode(early);
        Bytes early_into(early_payload.size() + 5, 0xab);
        ASSERT_EQ(encode_into(early, early_into), early_payload.size());
        EXPECT_TRUE(std::equal(early_payload.begin(), early_payload.end(), early_into.begin()))
            << "length " << length;
        EXPECT_TRUE(
            std::all_of(early_into.begin() + static_cast<std::ptrdiff_t>(early_payload.size()),
                        early_into.end(), [](std::uint8_t b) { return b == 0xab; }));
        EXPECT_EQ(decode_request(early_payload), early) << "length " << length;
    }
}

// A buffer short of the record by even one byte, at any field, ends the
// process rather than writing past it.
TEST(StudioRecordsDeathTest, EncodeIntoASmallerBufferAborts) {
    const Event e = event(EventKind::Completed{"artifact"});
    const std::size_t size = encoded_size(e);
    // The record takes 66 for the header, 4 for the kind, 1 for the marker and 8 + 8 for the text,
    // 87 in all. The sizes tried are no room, a cut inside the first count, just the header, and
    // 86.
    for (const std::size_t room : {std::size_t{0}, std::size_t{7}, header_size, size - 1}) {
        Bytes out(room);
        // EXPECT_DEATH runs the call in a child process, so the loop goes on after each abort; the
        // output must also match the message.
        EXPECT_DEATH(static_cast<void>(encode_into(e, out)),
                     "studio encode_into given a buffer smaller than the record")
            << "room " << room;
    }
}

TEST(StudioRecords, FloatsTravelAsBitPatterns) {
    // A quiet NaN with an extra payload bit, a signalling NaN with the sign set, negative zero and
    // infinity: values whose bits a conversion or an arithmetic step could alter.
    const float fractions[] = {std::bit_cast<float>(0x7fc00001U), std::bit_cast<float>(0xffa00000U),
                               -0.0F, std::numeric_limits<float>::infinity()};
    for (float fraction : fractions) {
        const Bytes payload = encode(event(EventKind::StageProgress{"t", Stage::Mel, fraction}));
        auto decoded = decode_event(payload);
        ASSERT_TRUE(decoded) << decoded.error().display();
        const auto* progress = decoded->kind.get_if<EventKind::StageProgress>();
        ASSERT_NE(progress, nullptr);
        // Compared as bits, because a NaN is unequal to itself and -0.0 equals 0.0: a plain
        // comparison would fail on the first and miss a lost sign on the second.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(progress->fraction),
                  std::bit_cast<std::uint32_t>(fraction));
    }

    const double nan_bits = std::bit_cast<double>(0x7ff8000000000123ULL);
    // Puts such values through an optional and through the data of a OneOf, not only through a
    // plain field.
    CapabilityDescriptor bounds{.name = "pitch_shift",
                                .value_type = ControlType::Number,
                                .minimum = nan_bits,
                                .maximum = -0.0,
                                .default_value = ControlValue::Number{-0.0},
                                .cache_scope = CacheScope::F0AndLater};
    const Bytes payload = encode(event(EventKind::HandshakeReady{"v", {bounds}}));
    auto decoded = decode_event(payload);
    ASSERT_TRUE(decoded) << decoded.error().display();
    const auto& cap = decoded->kind.get_if<EventKind::HandshakeReady>()->capabilities.at(0);
    ASSERT_TRUE(cap.minimum && cap.maximum);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*cap.minimum), 0x7ff8000000000123ULL);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*cap.maximum), 0x8000000000000000ULL);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(cap.default_value.get_if<ControlValue::Number>()->value),
              0x8000000000000000ULL);
}

// Records that together hold every field type: text, u64, u32, i64, f32, f64,
// bool, optional, list, enumeration and enumeration with data.
std::vector<Request> field_type_requests() {
    // The second model has no definition and no sections, so both forms of an optional and an
    // empty list are cut as well.
    return {
        request(RequestKind::RegenerateF0{"track-1", 1234, 77}, 3),
        request(RequestKind::PreviewTimingPitch{"t", "def", true}),
        request(RequestKind::ModelSectionsLoad{
            {{"t", "d", {ModelSection::Pitch, ModelSection::Vocoder}}, {"u", std::nullopt, {}}}}),
    };
}
std::vector<Event> field_type_events() {
    return {
        event(EventKind::HandshakeReady{"0.1.0-beta.1",
                                        {{"threads", ControlType::Integer, 1.0, 64.0,
                                          ControlValue::Integer{-4}, CacheScope::TimingAndLater},
                                         {"tone", ControlType::Number, std::nullopt, 2.5,
                                          ControlValue::Number{0.5}, CacheScope::F0AndLater}}}),
        event(EventKind::StageProgress{"t", Stage::Mel, 0.25F}),
        event(EventKind::Failed{FailureCode::Io, "disk full", true}),
    };
}

TEST(StudioRecords, EveryCutFailsAsUnexpectedEnd) {
    // Input of no bytes at all must fail in the same way as a cut record.
    EXPECT_EQ(decode_request({}).error().display(), "unexpected end of input");
    EXPECT_EQ(decode_event({}).error().display(), "unexpected end of input");
    for (const auto& r : field_type_requests()) {
        const Bytes payload = encode(r);
        // Stops short of the full size, since the whole payload decodes. No shorter prefix may
        // decode, because a missing tail must be an error and not turn into default values.
        for (std::size_t cut = 0; cut < payload.size(); ++cut) {
            auto decoded = decode_request(std::span(payload).first(cut));
            ASSERT_FALSE(decoded) << debug_text(r) << " cut at " << cut;
            EXPECT_EQ(decoded.error().display(), "unexpected end of input");
        }
    }
    for (const auto& e : field_type_events()) {
        const Bytes payload = encode(e);
        for (std::size_t cut = 0; cut < payload.size(); ++cut) {
            auto decoded = decode_event(std::span(payload).first(cut));
            ASSERT_FALSE(decoded) << debug_text(e) << " cut at " << cut;
            EXPECT_EQ(decoded.error().display(), "unexpected end of input");
        }
    }
}

TEST(StudioRecords, InvalidValuesAreNamedFaults) {
    // The offsets that follow the version and the name rely on both being one byte long; a longer
    // text in either would shift them.
    const CapabilityDescriptor flag{
        "f",          ControlType::Boolean,        std::nullopt,
        std::nullopt, ControlValue::Boolean{true}, CacheScope::TimingAndLater};
    // Offsets of the capability's fields: kind 66, version "v" 70, count 79,
    // name "f" 87, value_type 96, minimum 100, maximum 101, default 102 (its
    // bool at 106), cache_scope 107.
    const Bytes handshake = encode(event(EventKind::HandshakeReady{"v", {flag}}));

    struct Case {
        const char* what;
        bool is_event;
        // Texts must be well-formed UTF-8. In the cases below ed a0 80 would be the surrogate
        // U+D800, c0 af is a two-byte form of the one-byte slash, and e1 opens a three-byte
        // sequence that the end of the text cuts off.
        Bytes payload;
        std::string message;
    };
    // Offsets count from the start of the payload. The stage lies at 66 + 4 for the kind + 8 for
    // the count + 7 for track-1 = 85. For the model section, the list count is at 70, the track's
    // count at 78, its one byte at 86 and the section count at 87, so the first section is at 95.
    // Patches at 78 hit the first byte of a text whose count is at 70, and offset 8 is the first
    // byte of the tag.
    const Case cases[] = {
        {"request kind 14", false, patched(encode(request(RequestKind::Shutdown{})), 66, {14}),
         "invalid variant index 14 for RequestKind (expected 0..=13)"},
        {"request kind 2^32-1", false,
         patched(encode(request(RequestKind::Shutdown{})), 66, {0xff, 0xff, 0xff, 0xff}),
         "invalid variant index 4294967295 for RequestKind (expected 0..=13)"},
        {"stage 8", false,
         patched(encode(request(RequestKind::EnsureStage{"track-1", Stage::Stem})), 85, {8}),
         "invalid variant index 8 for Stage (expected 0..=7)"},
        {"model section 4", false,
         patched(encode(request(RequestKind::ModelSectionsUnload{{{"t", {ModelSection::Timing}}}})),
                 95, {4}),
         "invalid variant index 4 for ModelSection (expected 0..=3)"},
        {"pitch byte 2", false,
         patched(encode(request(RequestKind::PreviewTimingPitch{"t", "d", true})), 88, {2}),
         "invalid bool encoding 2"},
        {"optional tag 2", false,
         patched(encode(request(RequestKind::ModelLoad{{{"t", std::nullopt}}})), 87, {2}),
         "invalid tag encoding 2"},
        {"invalid byte in a text", false,
         patched(encode(request(RequestKind::EnsureStage{"track-1", Stage::Stem})), 78, {0xff}),
         "invalid UTF-8 in text"},
        {"invalid byte in the tag", false,
         patched(encode(request(RequestKind::Shutdown{})), 8, {0xc0}), "invalid UTF-8 in text"},
        {"encoded surrogate", false,
         patched(encode(request(RequestKind::CancelJob{"abc"})), 78, {0xed, 0xa0, 0x80}),
         "invalid UTF-8 in text"},
        {"overlong slash", false,
         patched(encode(request(RequestKind::CancelJob{"ab"})), 78, {0xc0, 0xaf}),
         "invalid UTF-8 in text"},
        {"cut multi-byte sequence", false,
         patched(encode(request(RequestKind::CancelJob{"ab"})), 78, {'a', 0xe1}),
         "invalid UTF-8 in text"},
        {"event kind 14", true, patched(encode(event(EventKind::Accepted{})), 66, {14}),
         "invalid variant index 14 for EventKind (expected 0..=13)"},
        {"failure code 8", true,
         patched(encode(event(EventKind::Failed{FailureCode::Io, "m", false})), 70, {8}),
         "invalid variant index 8 for FailureCode (expected 0..=7)"},
        {"retryable byte 2", true,
         patched(encode(event(EventKind::Failed{FailureCode::Io, "m", false})), 83, {2}),
         "invalid bool encoding 2"},
        {"lifecycle 5", true,
         patched(encode(event(EventKind::ModelSectionState{"t", ModelSection::Timing,
                                                           ModelSectionLifecycleState::Queued})),
                 83, {5}),
         "invalid variant index 5 for ModelSectionLifecycleState (expected 0..=4)"},
        {"inference process 4", true,
         patched(encode(event(
                     EventKind::InferenceMetric{"t", "d", InferenceProcess::Timing, 1, 2, 3, 4})),
                 88, {4}),
         "invalid variant index 4 for InferenceProcess (expected 0..=3)"},
        {"completed tag 2", true, patched(encode(event(EventKind::Completed{})), 70, {2}),
         "invalid tag encoding 2"},
        {"control type 5", true, patched(handshake, 96, {5}),
         "invalid variant index 5 for ControlType (expected 0..=4)"},
        {"minimum tag 3", true, patched(handshake, 100, {3}), "invalid tag encoding 3"},
        {"control value 4", true, patched(handshake, 102, {4}),
         "invalid variant index 4 for ControlValue (expected 0..=3)"},
        {"boolean default 2", true, patched(handshake, 106, {2}), "invalid bool encoding 2"},
        {"cache scope 5", true, patched(handshake, 107, {5}),
         "invalid variant index 5 for CacheScope (expected 0..=4)"},
        {"cache hit 7", true,
         patched(encode(event(EventKind::Cache{true, "t", Stage::Mel, "k"})), 70, {7}),
         "invalid bool encoding 7"},
    };
    for (const auto& c : cases) {
        if (c.is_event) {
            auto decoded = decode_event(c.payload);
            ASSERT_FALSE(decoded) << c.what;
            EXPECT_EQ(decoded.error().display(), c.message) << c.what;
        } else {
            auto decoded = decode_request(c.payload);
            ASSERT_FALSE(decoded) << c.what;
            EXPECT_EQ(decoded.error().display(), c.message) << c.what;
        }
    }
}

TEST(StudioRecords, HugeCountsFailBeforeAnyAllocation) {
    // Shutdown has no fields, so cutting its 4-byte index leaves the bare header, and each case
    // supplies its own kind index.
    Bytes header = encode(request(RequestKind::Shutdown{}));
    header.resize(header_size);
    struct Case {
        const char* what;
        Bytes kind_bytes;
    };
    // The counts are little-endian, so a last byte of 10 means 2^60. A ModelLoad entry takes at
    // least 9 bytes, and only three are left. For 2^64-1, the count times the element size does
    // not fit in 64 bits, so a check that multiplied could wrap around and let it pass. The short
    // text claims 4 bytes and has 3.
    const Case cases[] = {
        {"list of 2^60 with three bytes left",
         concat({hex("05 00 00 00 00 00 00 00 00 00 00 10"), hex("01 02 03")})},
        {"list of 2^64-1", concat({hex("0A 00 00 00 ff ff ff ff ff ff ff ff"), hex("01 02 03")})},
        {"text of 2^63", concat({hex("08 00 00 00 00 00 00 00 00 00 00 80"), hex("61 62 63")})},
        {"text one byte too long",
         concat({hex("08 00 00 00 04 00 00 00 00 00 00 00"), ascii("abc")})},
        // Eight sections need 32 bytes; 31 are left.
        {"sections one byte short",
         concat({hex("0B 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 61"),
                 hex("08 00 00 00 00 00 00 00"), Bytes(31, 0)})},
    };
    for (const auto& c : cases) {
        auto decoded = decode_request(concat({header, c.kind_bytes}));
        ASSERT_FALSE(decoded) << c.what;
        // The same message as for a cut payload: a count larger than the remaining bytes can hold
        // is treated as missing input.
        EXPECT_EQ(decoded.error().display(), "unexpected end of input") << c.what;
    }
}

TEST(StudioRecords, TrailingBytesAndForeignTagsAreAccepted) {
    // Ours is held without a copy: texts next to it keep their own bytes.
    for (const std::string_view tag :
         {std::string_view("quorvantel.studio/v1"), std::string_view("quorvantel.studio/v2"),
          std::string_view("quorvantel.studio/v1 "), std::string_view("quorvantel.studio/v"),
          std::string_view(), std::string_view("other/v9")}) {
        Request tagged = request(RequestKind::CancelJob{"job-9"}, 5);
        tagged.protocol = tag;
        const Bytes payload = encode(tagged);
        // The tag's text starts at offset 8, behind its count.
        EXPECT_EQ(Bytes(payload.begin() + 8, payload.begin() + 8 + std::ssize(tag)), ascii(tag));
        auto decoded = decode_request(payload);
        ASSERT_TRUE(decoded) << decoded.error().display();
        EXPECT_EQ(decoded->protocol.view(), tag);
        // The near misses differ by a changed digit, a trailing space or a missing last character,
        // so only an exact match may equal the own tag.
        EXPECT_EQ(decoded->protocol == protocol_tag, tag == protocol_tag) << tag;
        // Encoding the decoded record again must give back the foreign tag and not the own one.
        EXPECT_EQ(encode(*decoded), payload) << tag;
    }

    Request foreign = request(RequestKind::CancelJob{"job-9"}, 5);
    foreign.protocol = "other/v9";
    // Nineteen bytes follow the record; the decoder has to stop after the last field and ignore
    // them.
    const Bytes payload = concat({encode(foreign), ascii("trailing garbage"), hex("ff 00 ff")});
    auto decoded = decode_request(payload);
    ASSERT_TRUE(decoded) << decoded.error().display();
    EXPECT_EQ(*decoded, foreign);

    // The answer takes both ids and the revision from the request but carries this side's own tag,
    // not the foreign one.
    const Event answer = Event::for_request(*decoded, EventKind::Completed{});
    EXPECT_EQ(answer.protocol, "quorvantel.studio/v1");
    EXPECT_EQ(answer.request_id, "request-1");
    EXPECT_EQ(answer.job_id, "job-1");
    EXPECT_EQ(answer.revision, 5U);
    EXPECT_EQ(decode_event(concat({encode(answer), Bytes(9, 0xee)})), answer);
}

TEST(StudioRecords, SeededRandomRecordsRoundTrip) {
    // Decoded into over and over: whatever the event held before, of this
    // kind or another, none of it is left.
    Event reused;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        samples::RecordGenerator gen(seed);
        for (std::size_t kind = 0; kind < samples::request_kind_count; ++kind) {
            const Request r = gen.request_of_kind(kind);
            ASSERT_EQ(r.kind.index(), kind);
            const Bytes payload = encode(r);
            ASSERT_EQ(payload.size(), encoded_size(r));
            Bytes into(payload.size() + 3, 0xab);
            ASSERT_EQ(encode_into(r, into), payload.size());
            ASSERT_TRUE(std::equal(payload.begin(), payload.end(), into.begin()));
            ASSERT_TRUE(std::all_of(into.begin() + static_cast<std::ptrdiff_t>(payload.size()),
                                    into.end(), [](std::uint8_t b) { return b == 0xab; }))
                << debug_text(r);
            auto decoded = decode_request(payload);
            ASSERT_TRUE(decoded) << decoded.error().display() << " " << debug_text(r);
            ASSERT_EQ(*decoded, r) << debug_text(r);
        }
        for (std::size_t kind = 0; kind < samples::event_kind_count; ++kind) {
            const Event e = gen.event_of_kind(kind);
            ASSERT_EQ(e.kind.index(), kind);
            const Bytes payload = encode(e);
            ASSERT_EQ(payload.size(), encoded_size(e));
            Bytes into(payload.size() + 3, 0xab);
            ASSERT_EQ(encode_into(e, into), payload.size());
            ASSERT_TRUE(std::equal(payload.begin(), payload.end(), into.begin()));
            ASSERT_TRUE(std::all_of(into.begin() + static_cast<std::ptrdiff_t>(payload.size()),
                                    into.end(), [](std::uint8_t b) { return b == 0xab; }))
                << debug_text(e);
            auto decoded = decode_event(payload);
            ASSERT_TRUE(decoded) << decoded.error().display() << " " << debug_text(e);
            ASSERT_EQ(*decoded, e) << debug_text(e);
            // The same payload also goes through the reusing decoder, onto the event left by the
            // previous kind.
            ASSERT_TRUE(decode_event_into(payload, reused)) << debug_text(e);
            ASSERT_EQ(reused, e) << debug_text(e);
        }
        // Above, each event landed on one of another kind; now on one of its
        // own kind with other texts, lists and optional fields.
        for (std::size_t kind = 0; kind < samples::event_kind_count; ++kind) {
            // Drawn before the filler in the next line, so the two share a kind but are separate
            // draws. reused first takes the filler and then this event, and must end up equal to
            // this event alone.
            const Event e = gen.event_of_kind(kind);
            ASSERT_TRUE(decode_event_into(encode(gen.event_of_kind(kind)), reused));
            ASSERT_TRUE(decode_event_into(encode(e), reused)) << debug_text(e);
            ASSERT_EQ(reused, e) << debug_text(e);
        }
    }
}

TEST(StudioRecords, DebugForms) {
    struct Case {
        std::string actual;
        std::string expected;
    };
    const CapabilityDescriptor threads{
        "threads",    ControlType::Integer,     1.0,
        std::nullopt, ControlValue::Integer{4}, CacheScope::TimingAndLater};
    // A record without fields prints its bare name, an optional prints None or Some(...), a
    // control value prints as Integer(4), and whole floating-point values keep their .0. The
    // capability's default_value prints as default. A request's kind prints as the variant
    // directly, with no RequestKind around it. Quotes inside a text are escaped.
    const Case cases[] = {
        {debug_text(RequestKind::EnsureStage{"track-1", Stage::Stem}),
         R"(EnsureStage { track_id: "track-1", stage: Stem })"},
        {debug_text(RequestKind::Shutdown{}), "Shutdown"},
        {debug_text(RequestKind::ModelLoad{{{"t", std::nullopt}, {"u", "a"}}}),
         R"(ModelLoad { models: [ModelLoadRequest { track_id: "t", definition_artifact_id: None }, ModelLoadRequest { track_id: "u", definition_artifact_id: Some("a") }] })"},
        {debug_text(RequestKind::ModelSectionsUnload{
             {{"t", {ModelSection::Timing, ModelSection::Acoustic}}}}),
         R"(ModelSectionsUnload { models: [ModelSectionsUnloadRequest { track_id: "t", sections: [Timing, Acoustic] }] })"},
        {debug_text(RequestKind::EnsureStems{{"voice-1", "voice-2"}}),
         R"(EnsureStems { track_ids: ["voice-1", "voice-2"] })"},
        {debug_text(RequestKind::RegenerateF0{"t", 12, 7}),
         R"(RegenerateF0 { track_id: "t", cursor_frame: 12, seed: 7 })"},
        {debug_text(EventKind::Accepted{}), "Accepted"},
        {debug_text(EventKind::Completed{}), "Completed { artifact_id: None }"},
        {debug_text(EventKind::Failed{FailureCode::StaleRevision, "say \"hi\"", true}),
         R"(Failed { code: StaleRevision, message: "say \"hi\"", retryable: true })"},
        {debug_text(EventKind::StageProgress{"t", Stage::SelectedF0, 0.5F}),
         R"(StageProgress { track_id: "t", stage: SelectedF0, fraction: 0.5 })"},
        {debug_text(EventKind::HandshakeReady{"0.1.0-beta.1", {threads}}),
         R"(HandshakeReady { engine_version: "0.1.0-beta.1", capabilities: [CapabilityDescriptor { name: "threads", value_type: Integer, minimum: Some(1.0), maximum: None, default: Integer(4), cache_scope: TimingAndLater }] })"},
        {debug_text(ControlValue::String{"x"}), R"(String("x"))"},
        {debug_text(FailureCode::MalformedRequest), "MalformedRequest"},
        {debug_text(request(RequestKind::CancelJob{"job-3"}, 2)),
         R"(Request { protocol: "quorvantel.studio/v1", request_id: "request-1", job_id: "job-1", revision: 2, kind: CancelJob { target_job_id: "job-3" } })"},
        {std::string(variant_name(EventKind::InferenceMetric{})), "InferenceMetric"},
        {std::string(variant_name(RequestKind::ModelKeepAlive{})), "ModelKeepAlive"},
        {std::string(variant_name(EventKind::ModelKeepAlive{})), "ModelKeepAlive"},
        {std::string(variant_name(ModelSectionLifecycleState::Unloading)), "Unloading"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
}

// The two variants share a name but not an index, since each enumeration numbers its own variants
// from 0: 6 among the requests and 9 among the events. A payload does not say whether it is a
// request or an event, so the caller has to know which decoder to use.
TEST(StudioRecords, KeepAliveDiffersBetweenRequestAndEvent) {
    const Bytes as_request = encode(request(RequestKind::ModelKeepAlive{{{"t", std::nullopt}}}));
    const Bytes as_event = encode(event(EventKind::ModelKeepAlive{{"key"}}));
    EXPECT_EQ(as_request.at(header_size), 6);
    EXPECT_EQ(as_event.at(header_size), 9);
}

}  // namespace
}  // namespace velmora::studio
