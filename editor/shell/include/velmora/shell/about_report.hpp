#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The licence report built into the editor: one zstd frame of UTF-8 JSON,
// written at build time by tools/licence_report from the components the
// programs are built with. Member names are exact, every member is required
// and given once, other members are ignored, and any record may instead be a
// JSON array of exactly its members in this order:
//
//   AboutData     {"crates": [CrateEntry], "licenses": [LicenseEntry]}
//   CrateEntry    {"package": CratePackage, "license": SPDX expression}
//   CratePackage  {"name", "version", "authors": [string]}
//   LicenseEntry  {"id": SPDX id, "text", "used_by": [LicenseUsedBy]}
//   LicenseUsedBy {"crate": CrateIdent}
//   CrateIdent    {"name"}
namespace velmora::shell {

struct CratePackage {
    std::string name;
    std::string version;
    std::vector<std::string> authors;

    friend bool operator==(const CratePackage&, const CratePackage&) = default;
};

struct CrateEntry {
    CratePackage package;
    std::string license;

    friend bool operator==(const CrateEntry&, const CrateEntry&) = default;
};

// One component carrying a licence text, by name only.
struct CrateIdent {
    std::string name;

    friend bool operator==(const CrateIdent&, const CrateIdent&) = default;
};

struct LicenseUsedBy {
    CrateIdent crate;

    friend bool operator==(const LicenseUsedBy&, const LicenseUsedBy&) = default;
};

struct LicenseEntry {
    std::string id;
    std::string text;
    std::vector<LicenseUsedBy> used_by;

    friend bool operator==(const LicenseEntry&, const LicenseEntry&) = default;
};

struct AboutData {
    std::vector<CrateEntry> crates;
    std::vector<LicenseEntry> licenses;

    friend bool operator==(const AboutData&, const AboutData&) = default;
};

// The step of decoding that failed.
enum class ReportStage : std::uint8_t {
    Frame,  // the bytes are not one zstd frame of a bounded, declared size
    Utf8,   // the text is not UTF-8
    Json,   // the text is not JSON of the schema above
};

struct ReportError {
    ReportStage stage = ReportStage::Frame;
    std::string detail;

    friend bool operator==(const ReportError&, const ReportError&) = default;
};

// The largest decompressed report accepted, whatever its frame declares.
inline constexpr std::size_t kMaxReportBytes = std::size_t{64} << 20;

// Decodes a report: the frame's content size from its header (at most
// kMaxReportBytes, no bytes after the frame), UTF-8, then JSON within the
// toolkit's depth limit read as AboutData by the toolkit's record reader,
// straight from the text. The detail of a JSON failure is the toolkit's own
// text with its place.
[[nodiscard]] std::expected<AboutData, ReportError> decode_report(
    std::span<const unsigned char> bytes);

// What a report that fails to decode is, as a programming fault: "embedded
// about JSON.zst is valid: {detail}", "embedded about JSON is valid UTF-8:
// {detail}" or "embedded about JSON is valid: {detail}".
[[nodiscard]] std::string report_fault_message(const ReportError& error);

}  // namespace velmora::shell
