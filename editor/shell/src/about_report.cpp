/*
 * Turns a zstd-compressed JSON report into AboutData, or into a ReportError that carries the stage
 * that failed and a detail text. decode_report unpacks the bytes first and then runs read_about
 * over the text, which descends through the record readers for crates and licenses. Each reader
 * returns a finished value or hands the first error up unchanged, so a caller gets a complete
 * report or none. report_fault_message words such an error for display.
 */
#include "velmora/shell/about_report.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>
#include <zstd.h>

#include "velmora/base/try.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/json/decode.hpp"

namespace velmora::shell {

namespace {

using json::Decoder;
using json::Field;
using json::Presence;
using json::Result;

constexpr Presence R = Presence::Required;

// Every record here is read with this one policy: keys that are not in `fields` are skipped, so a
// report may carry more than the readers need.
json::RecordShape shape(std::string_view name, std::span<const Field> fields) {
    return {name, fields, json::UnknownKeys::Skip, true};
}

// Calls `read_one` once per element and appends in input order. The first element that fails ends
// the read with its error and the partial list is dropped; an empty sequence gives an empty
// vector.
template <typename T, typename F>
Result<std::vector<T>> read_list(Decoder& d, F&& read_one) {
    std::vector<T> out;
    VELMORA_TRY_VOID(json::read_sequence(d, [&](Decoder& e) -> Result<void> {
        VELMORA_TRY(T item, read_one(e));
        out.push_back(std::move(item));
        return {};
    }));
    return out;
}

// A name's position is the index read_package receives in its callback: 0 is name, 1 is version, 2
// is authors. Reordering this array without its branches would put values into the wrong members.
constexpr std::array<Field, 3> package_fields{{{"name", R}, {"version", R}, {"authors", R}}};

Result<CratePackage> read_package(Decoder& d) {
    CratePackage p;
    VELMORA_TRY_VOID(json::read_record(
        d, shape("CratePackage", package_fields), [&](std::size_t i, Decoder& dec) -> Result<void> {
            if (i == 0) {
                VELMORA_TRY(p.name, json::read_string(dec));
            } else if (i == 1) {
                VELMORA_TRY(p.version, json::read_string(dec));
            } else {
                VELMORA_TRY(p.authors, read_list<std::string>(
                                           dec, [](Decoder& e) { return json::read_string(e); }));
            }
            return {};
        }));
    return p;
}

constexpr std::array<Field, 2> crate_fields{{{"package", R}, {"license", R}}};

Result<CrateEntry> read_crate(Decoder& d) {
    CrateEntry c;
    VELMORA_TRY_VOID(json::read_record(d, shape("CrateEntry", crate_fields),
                                       [&](std::size_t i, Decoder& dec) -> Result<void> {
                                           if (i == 0) {
                                               VELMORA_TRY(c.package, read_package(dec));
                                           } else {
                                               VELMORA_TRY(c.license, json::read_string(dec));
                                           }
                                           return {};
                                       }));
    return c;
}

constexpr std::array<Field, 1> ident_fields{{{"name", R}}};

Result<CrateIdent> read_ident(Decoder& d) {
    CrateIdent c;
    VELMORA_TRY_VOID(json::read_record(d, shape("CrateIdent", ident_fields),
                                       [&](std::size_t, Decoder& dec) -> Result<void> {
                                           // The index is ignored because the shape has a single
                                           // field, so the callback can only mean "name".
                                           VELMORA_TRY(c.name, json::read_string(dec));
                                           return {};
                                       }));
    return c;
}

constexpr std::array<Field, 1> used_by_fields{{{"crate", R}}};

Result<LicenseUsedBy> read_used_by(Decoder& d) {
    LicenseUsedBy u;
    VELMORA_TRY_VOID(json::read_record(d, shape("LicenseUsedBy", used_by_fields),
                                       [&](std::size_t, Decoder& dec) -> Result<void> {
                                           VELMORA_TRY(u.crate, read_ident(dec));
                                           return {};
                                       }));
    return u;
}

// Index 2 is taken by the plain else in read_license, so a fourth field added here would also be
// read as `used_by` until it gets a branch of its own.
constexpr std::array<Field, 3> license_fields{{{"id", R}, {"text", R}, {"used_by", R}}};

Result<LicenseEntry> read_license(Decoder& d) {
    LicenseEntry l;
    VELMORA_TRY_VOID(json::read_record(
        d, shape("LicenseEntry", license_fields), [&](std::size_t i, Decoder& dec) -> Result<void> {
            if (i == 0) {
                VELMORA_TRY(l.id, json::read_string(dec));
            } else if (i == 1) {
                VELMORA_TRY(l.text, json::read_string(dec));
            } else {
                VELMORA_TRY(l.used_by, read_list<LicenseUsedBy>(dec, read_used_by));
            }
            return {};
        }));
    return l;
}

constexpr std::array<Field, 2> about_fields{{{"crates", R}, {"licenses", R}}};

Result<AboutData> read_about(Decoder& d) {
    AboutData a;
    VELMORA_TRY_VOID(json::read_record(
        d, shape("AboutData", about_fields), [&](std::size_t i, Decoder& dec) -> Result<void> {
            if (i == 0) {
                VELMORA_TRY(a.crates, read_list<CrateEntry>(dec, read_crate));
            } else {
                VELMORA_TRY(a.licenses, read_list<LicenseEntry>(dec, read_license));
            }
            return {};
        }));
    return a;
}

// Returning std::unexpected rather than a full expected lets the same helper serve both
// decompress, which yields a string, and decode_report, which yields AboutData.
std::unexpected<ReportError> fail(ReportStage stage, std::string detail) {
    return std::unexpected(ReportError{stage, std::move(detail)});
}

// Accepts exactly one frame that declares its size and fills the whole input. The cheap header
// checks come first, then the frame's extent, and only then is memory reserved and the content
// unpacked.
std::expected<std::string, ReportError> decompress(std::span<const unsigned char> bytes) {
    const unsigned long long declared = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
    // Both zstd sentinels are values at the very top of the unsigned range. They have to be tested
    // before the size limit, or they would be reported as absurdly large declared sizes.
    if (declared == ZSTD_CONTENTSIZE_ERROR) {
        return fail(ReportStage::Frame, "not a zstd frame");
    }
    if (declared == ZSTD_CONTENTSIZE_UNKNOWN) {
        return fail(ReportStage::Frame, "the zstd frame does not declare its size");
    }
    // Tested before the output string is allocated, so the header alone cannot cause a reservation
    // above the limit. A size equal to kMaxReportBytes passes.
    if (declared > kMaxReportBytes) {
        return fail(ReportStage::Frame,
                    fmt::format("the zstd frame declares {} bytes, more than {}", declared,
                                kMaxReportBytes));
    }
    const std::size_t frame = ZSTD_findFrameCompressedSize(bytes.data(), bytes.size());
    if (ZSTD_isError(frame)) {
        return fail(ReportStage::Frame,
                    fmt::format("corrupt zstd frame: {}", ZSTD_getErrorName(frame)));
    }
    // ZSTD_decompress would go on into further frames, so the end of the first is compared with
    // the input's end here. With 1000 bytes of input and a frame of 990, the message reports 10
    // bytes following. The frame size is never above the input size once the error test has
    // passed, so the subtraction cannot wrap.
    if (frame != bytes.size()) {
        return fail(ReportStage::Frame, fmt::format("{} bytes follow the zstd frame of {} bytes",
                                                    bytes.size() - frame, frame));
    }
    // Sized in full up front because zstd writes into a caller's buffer and does not grow it.
    std::string out(static_cast<std::size_t>(declared), '\0');
    const std::size_t got = ZSTD_decompress(out.data(), out.size(), bytes.data(), frame);
    if (ZSTD_isError(got)) {
        return fail(ReportStage::Frame,
                    fmt::format("corrupt zstd frame: {}", ZSTD_getErrorName(got)));
    }
    // Without this test a shorter result would leave the zero bytes of the initial fill at the end
    // of the text.
    if (got != out.size()) {
        return fail(
            ReportStage::Frame,
            fmt::format("the zstd frame holds {} bytes, not the declared {}", got, out.size()));
    }
    return out;
}

}  // namespace

std::expected<AboutData, ReportError> decode_report(std::span<const unsigned char> bytes) {
    VELMORA_TRY(const std::string text, decompress(bytes));
    // Read straight from the text, within the toolkit's depth limit: no
    // value tree is built for a report of several megabytes. The reader
    // checks the UTF-8 of every string and takes nothing but ASCII outside
    // them, so a text it accepts is UTF-8; only a refused one is checked
    // again, and one that is not UTF-8 fails as such.
    Result<AboutData> about = json::decode_text(text, read_about);
    if (!about) {
        if (const std::expected<void, base::Utf8Error> utf8 = base::validate_utf8(text); !utf8) {
            return fail(ReportStage::Utf8, utf8.error().display());
        }
        return fail(ReportStage::Json, about.error().to_string());
    }
    return std::move(*about);
}

// Each prefix states the condition that did not hold, and the detail after the colon says why, so
// "is valid: ..." introduces a failure.
std::string report_fault_message(const ReportError& error) {
    switch (error.stage) {
        case ReportStage::Frame:
            return fmt::format("embedded about JSON.zst is valid: {}", error.detail);
        case ReportStage::Utf8:
            return fmt::format("embedded about JSON is valid UTF-8: {}", error.detail);
        case ReportStage::Json:
            // Leaves the switch for the return below it, which also gives a value outside the
            // listed stages a message.
            break;
    }
    return fmt::format("embedded about JSON is valid: {}", error.detail);
}

}  // namespace velmora::shell
