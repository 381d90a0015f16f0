#pragma once

// The XML pull reader of the MusicXML import: tags and text, one event at a
// time, over a UTF-8 document held in memory. Nothing outside the document is
// ever loaded: no DTD, no external entity.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/base/error.hpp"
#include "velmora/im_export/musicxml/attribute.hpp"

namespace velmora::im_export::musicxml {

enum class XmlEventKind : std::uint8_t { StartTag, EmptyTag, EndTag, Text };

// One event. Names and attributes point into the document; the text points
// into the document or into the reader and is good until the next event.
struct XmlEvent {
    XmlEventKind kind = XmlEventKind::Text;
    std::string_view name;  // of a tag, as written (a prefix included)
    // Of start and empty tags, in order, raw: no reference inside a value
    // is resolved.
    std::span<const RawAttribute> attributes;
    // A run of character data between two tags, CDATA sections and resolved
    // references included, comments and processing instructions dropped,
    // trimmed of XML white space; never empty.
    std::string_view text;
};

// Why a document cannot be read: what was wrong, and where.
struct XmlError : base::ErrorTag {
    std::size_t line = 1;
    std::size_t column = 1;
    std::string what;

    // "XML error at line {line}, column {column}: {what}"
    std::string display() const;
    bool operator==(const XmlError&) const = default;
};

inline constexpr std::size_t kMaxXmlDepth = 256;

class XmlReader {
  public:
    explicit XmlReader(std::string_view document);

    // The next event, none after the root element has ended, or the first
    // error. After an error or the end the reader stays there.
    [[nodiscard]] std::expected<std::optional<XmlEvent>, XmlError> next();

  private:
    [[nodiscard]] std::expected<void, XmlError> fail(std::size_t offset, std::string what);
    // Reads the next event into `event`; false after the root element.
    [[nodiscard]] std::expected<bool, XmlError> advance(XmlEvent& event);
    [[nodiscard]] std::expected<void, XmlError> skip_markup();
    [[nodiscard]] std::expected<void, XmlError> skip_doctype();
    [[nodiscard]] std::expected<void, XmlError> read_tag(XmlEvent& event);
    [[nodiscard]] std::expected<void, XmlError> read_end_tag(XmlEvent& event);
    // The text run from pos_ up to the next tag; true when it holds text.
    [[nodiscard]] std::expected<bool, XmlError> read_text(XmlEvent& event);
    [[nodiscard]] std::expected<void, XmlError> append_reference(std::size_t at, std::string& out);

    std::string_view doc_;
    std::size_t pos_ = 0;
    std::vector<std::string_view> open_;
    std::vector<RawAttribute> attributes_;
    std::string text_;
    bool root_done_ = false;
    bool root_seen_ = false;
    std::optional<XmlError> failed_;
};

}  // namespace velmora::im_export::musicxml
