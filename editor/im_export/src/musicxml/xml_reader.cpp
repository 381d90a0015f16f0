/*
 * Reads an XML document as a stream of events, one tag or text run for each call, without building
 * a tree. `next` hands an event to `advance`, which looks at the characters at `pos_` and passes
 * control to the reader of text, a start tag or an end tag. Each of these leaves `pos_` behind
 * what it took. `open_` holds the names of the open elements, against which end tags are checked.
 * `text_` and `attributes_` are working buffers refilled from one event to the next, and `failed_`
 * makes the first error final.
 */
#include "velmora/im_export/musicxml/xml_reader.hpp"

#include <fmt/format.h>

#include <charconv>
#include <system_error>
#include <utility>

#include "velmora/base/try.hpp"
#include "velmora/base/unicode.hpp"

namespace velmora::im_export::musicxml {

namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::size_t kMaxReferenceLength = 32;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trim_space(std::string_view text) {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The code point of a character reference's digits ("#65", "#x41"), when it
// names a scalar value other than U+0000.
std::optional<char32_t> character_reference(std::string_view body) {
    body.remove_prefix(1);  // '#'
    int base = 10;
    if (body.starts_with('x')) {
        body.remove_prefix(1);
        base = 16;
    }
    std::uint32_t value = 0;
    const char* end = body.data() + body.size();
    const auto [stop, error] = std::from_chars(body.data(), end, value, base);
    // "#x41" gives 0x41, the letter "A". Surrogates and values above 0x10FFFF are no scalar values
    // and cannot be written as UTF-8; a bare "#" or "#x" leaves no digits.
    if (body.empty() || error != std::errc{} || stop != end || value == 0 || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return static_cast<char32_t>(value);
}

}  // namespace

std::string XmlError::display() const {
    return fmt::format("XML error at line {}, column {}: {}", line, column, what);
}

XmlReader::XmlReader(std::string_view document) : doc_(document) {}

// Turns an offset into a line and column and keeps the error in `failed_`, so that later calls of
// `next` repeat it instead of reading on from a half-read place. The result always holds an error.
std::expected<void, XmlError> XmlReader::fail(std::size_t offset, std::string what) {
    const base::TextPosition at = base::text_position(doc_, std::min(offset, doc_.size()));
    XmlError error;
    error.line = at.line;
    error.column = at.column;
    error.what = std::move(what);
    failed_ = error;
    return std::unexpected(std::move(error));
}

// Yields an event, nothing at the end of the document, or an error. `advance` fills the event
// already inside `out`; on false it is taken out again.
std::expected<std::optional<XmlEvent>, XmlError> XmlReader::next() {
    // One result, filled where the caller receives it: an event copied
    // through an optional and an expected costs more than reading it.
    std::expected<std::optional<XmlEvent>, XmlError> out{std::in_place, std::in_place};
    if (failed_) {
        out = std::unexpected(*failed_);
    } else if (std::expected<bool, XmlError> read = advance(**out); !read) {
        out = std::unexpected(std::move(read.error()));
    } else if (!*read) {
        out->reset();
    }
    return out;
}

std::expected<bool, XmlError> XmlReader::advance(XmlEvent& event) {
    for (;;) {
        // The end is valid only with no element open and a root seen; an empty document fails.
        if (pos_ >= doc_.size()) {
            if (!open_.empty()) {
                VELMORA_TRY_VOID(
                    fail(doc_.size(), fmt::format("element `<{}>` is not closed", open_.back())));
            }
            if (!root_seen_) {
                VELMORA_TRY_VOID(fail(doc_.size(), "the document has no root element"));
            }
            return false;
        }
        // Markup is told apart by its first two characters; only "<!" needs
        // more of them.
        const char second = pos_ + 1 < doc_.size() ? doc_[pos_ + 1] : '\0';
        // Comments, processing instructions and CDATA belong to the text run around them: "a", a
        // comment and "b" make one text, "ab", not two.
        const bool markup_in_text =
            second == '?' || (second == '!' && (doc_.substr(pos_).starts_with(kCdataOpen) ||
                                                doc_.substr(pos_).starts_with("<!--")));
        if (doc_[pos_] != '<' || markup_in_text) {
            const std::size_t begin = pos_;
            VELMORA_TRY(const bool has_text, read_text(event));
            // White space and comments alone give no event, but `pos_` has moved past them, so the
            // loop makes progress.
            if (!has_text) {
                continue;
            }
            if (open_.empty()) {
                VELMORA_TRY_VOID(fail(begin, "text outside the root element"));
            }
            return true;
        }
        if (second == '!') {
            if (doc_.substr(pos_).starts_with("<!DOCTYPE")) {
                VELMORA_TRY_VOID(skip_doctype());
                continue;
            }
            VELMORA_TRY_VOID(fail(pos_, "unsupported markup declaration"));
        }
        if (second == '/') {
            VELMORA_TRY_VOID(read_end_tag(event));
        } else {
            VELMORA_TRY_VOID(read_tag(event));
        }
        return true;
    }
}

std::expected<void, XmlError> XmlReader::skip_markup() {
    const std::string_view rest = doc_.substr(pos_);
    const bool comment = rest.starts_with("<!--");
    const std::string_view close = comment ? "-->" : "?>";
    // The search starts behind the opening marks, so that the dashes that open a comment are not
    // taken for its end as well.
    const std::size_t end = doc_.find(close, pos_ + (comment ? 4 : 2));
    if (end == std::string_view::npos) {
        return fail(pos_,
                    comment ? "comment is not closed" : "processing instruction is not closed");
    }
    pos_ = end + close.size();
    return {};
}

// Steps over the declaration without reading it, so entities declared in it stay unknown to
// `append_reference`. A ">" ends it only outside quoted literals and outside the bracketed subset.
std::expected<void, XmlError> XmlReader::skip_doctype() {
    const std::size_t begin = pos_;
    if (root_seen_) {
        return fail(begin, "DOCTYPE after the root element");
    }
    pos_ += std::string_view("<!DOCTYPE").size();
    bool in_subset = false;
    while (pos_ < doc_.size()) {
        const char c = doc_[pos_];
        if (c == '"' || c == '\'') {
            const std::size_t end = doc_.find(c, pos_ + 1);
            if (end == std::string_view::npos) {
                break;
            }
            pos_ = end + 1;
        } else if (in_subset &&
                   (doc_.substr(pos_).starts_with("<!--") || doc_.substr(pos_).starts_with("<?"))) {
            // Comments in the subset are skipped as a whole; an apostrophe in one would otherwise
            // open a literal.
            VELMORA_TRY_VOID(skip_markup());
        } else if (c == '[' && !in_subset) {
            in_subset = true;
            ++pos_;
        } else if (c == ']' && in_subset) {
            in_subset = false;
            ++pos_;
        } else if (c == '>' && !in_subset) {
            ++pos_;
            return {};
        } else {
            ++pos_;
        }
    }
    return fail(begin, "DOCTYPE is not closed");
}

// Appends the character named by the reference at `at`, the offset of its "&", and moves `pos_`
// behind the ";".
std::expected<void, XmlError> XmlReader::append_reference(std::size_t at, std::string& out) {
    // Cutting the view after the limit keeps a stray "&" from searching the rest of the document,
    // and offsets still count from its start.
    const std::size_t semicolon = doc_.substr(0, at + kMaxReferenceLength + 1).find(';', at);
    if (semicolon == std::string_view::npos || semicolon - at > kMaxReferenceLength) {
        return fail(at, "reference is not closed by `;`");
    }
    const std::string_view body = doc_.substr(at + 1, semicolon - at - 1);
    if (body == "lt") {
        out += '<';
    } else if (body == "gt") {
        out += '>';
    } else if (body == "amp") {
        out += '&';
    } else if (body == "apos") {
        out += '\'';
    } else if (body == "quot") {
        out += '"';
    } else if (body.starts_with('#')) {
        const std::optional<char32_t> cp = character_reference(body);
        if (!cp) {
            return fail(at, fmt::format("invalid character reference `&{};`", body));
        }
        base::append_utf8(out, *cp);
    } else {
        return fail(at, fmt::format("undefined entity `&{};`", body));
    }
    pos_ = semicolon + 1;
    return {};
}

// Gathers text, references and CDATA up to the next tag; returns false when nothing but white
// space is left.
std::expected<bool, XmlError> XmlReader::read_text(XmlEvent& event) {
    // Most runs are the white space between two tags.
    std::size_t blank_end = pos_;
    while (blank_end < doc_.size() && is_space(doc_[blank_end])) {
        ++blank_end;
    }
    // White space straight before a tag ends here. "<!" and "<?" may carry the run on, so they
    // take the long way below.
    if (blank_end == doc_.size() || (doc_[blank_end] == '<' && blank_end + 1 < doc_.size() &&
                                     doc_[blank_end + 1] != '!' && doc_[blank_end + 1] != '?')) {
        pos_ = blank_end;
        return false;
    }
    // The run stays a view into the document while it is one unbroken piece
    // without references; otherwise it is gathered in text_.
    bool owned = false;
    std::size_t raw_begin = pos_;
    std::size_t raw_end = pos_;
    const auto to_owned = [&] {
        if (!owned) {
            // Assigning drops what an earlier run left in `text_`, so this has to come before the
            // first append.
            text_.assign(doc_.substr(raw_begin, raw_end - raw_begin));
            owned = true;
        }
    };
    for (;;) {
        std::size_t lt = doc_.find('<', pos_);
        if (lt == std::string_view::npos) {
            lt = doc_.size();
        }
        while (pos_ < lt) {
            // Without an "&" before `lt` the result is npos, larger than `lt`, so `stop` is `lt`
            // and the reference step is skipped.
            const std::size_t amp = doc_.substr(0, lt).find('&', pos_);
            const std::size_t stop = amp < lt ? amp : lt;
            const std::string_view piece = doc_.substr(pos_, stop - pos_);
            if (owned) {
                text_ += piece;
            } else if (raw_end == pos_ || raw_begin == raw_end) {
                // Nothing is held yet, so a run that begins with a comment starts its view behind
                // the comment.
                if (raw_begin == raw_end) {
                    raw_begin = pos_;
                }
                raw_end = stop;
            } else {
                to_owned();
                text_ += piece;
            }
            pos_ = stop;
            if (stop == amp) {
                to_owned();
                VELMORA_TRY_VOID(append_reference(amp, text_));
            }
        }
        if (pos_ >= doc_.size()) {
            break;
        }
        const std::string_view rest = doc_.substr(pos_);
        if (rest.starts_with(kCdataOpen)) {
            const std::size_t content = pos_ + kCdataOpen.size();
            const std::size_t end = doc_.find("]]>", content);
            if (end == std::string_view::npos) {
                return std::unexpected(fail(pos_, "CDATA section is not closed").error());
            }
            to_owned();
            // CDATA is taken as it stands: "&amp;" in it stays five characters.
            text_ += doc_.substr(content, end - content);
            pos_ = end + 3;
        } else if (rest.starts_with("<!--") || rest.starts_with("<?")) {
            VELMORA_TRY_VOID(skip_markup());
        } else {
            break;
        }
    }
    // Trimming comes last, over the joined run, so spaces from references or CDATA at its edges go
    // as well.
    const std::string_view run =
        trim_space(owned ? std::string_view(text_) : doc_.substr(raw_begin, raw_end - raw_begin));
    if (run.empty()) {
        return false;
    }
    event.kind = XmlEventKind::Text;
    event.text = run;
    return true;
}

// Reads a start or empty tag with a local position and moves `pos_` only once the whole tag is
// read. Ill-formed attributes are kept with a malformed mark instead of failing the tag, except
// for a quoted value that never closes.
std::expected<void, XmlError> XmlReader::read_tag(XmlEvent& event) {
    const std::size_t begin = pos_;
    std::size_t p = pos_ + 1;
    const auto at_end = [&] { return p >= doc_.size(); };
    while (!at_end() && !is_space(doc_[p]) && doc_[p] != '/' && doc_[p] != '>') {
        ++p;
    }
    const std::string_view name = doc_.substr(begin + 1, p - begin - 1);
    if (name.empty() || name.find_first_of("<=\"'&") != std::string_view::npos) {
        return fail(begin, "invalid tag name");
    }
    attributes_.clear();
    bool empty = false;
    for (;;) {
        while (!at_end() && is_space(doc_[p])) {
            ++p;
        }
        if (at_end()) {
            return fail(begin, fmt::format("tag `<{}` is not closed", name));
        }
        const char c = doc_[p];
        if (c == '>') {
            ++p;
            break;
        }
        if (c == '/' && p + 1 < doc_.size() && doc_[p + 1] == '>') {
            p += 2;
            empty = true;
            break;
        }
        // A slash not followed by ">" is recorded as a malformed attribute by itself.
        if (c == '/') {
            attributes_.push_back(RawAttribute{doc_.substr(p, 1), {}, true});
            ++p;
            continue;
        }
        const std::size_t name_begin = p;
        while (!at_end() && !is_space(doc_[p]) && doc_[p] != '=' && doc_[p] != '>' &&
               doc_[p] != '/' && doc_[p] != '"' && doc_[p] != '\'') {
            ++p;
        }
        const std::string_view attribute_name = doc_.substr(name_begin, p - name_begin);
        while (!at_end() && is_space(doc_[p])) {
            ++p;
        }
        const bool has_equals = !at_end() && doc_[p] == '=';
        if (has_equals) {
            ++p;
            while (!at_end() && is_space(doc_[p])) {
                ++p;
            }
        }
        if (!at_end() && (doc_[p] == '"' || doc_[p] == '\'')) {
            const std::size_t close = doc_.find(doc_[p], p + 1);
            if (close == std::string_view::npos) {
                return fail(p, "attribute value is not closed");
            }
            const std::string_view value = doc_.substr(p + 1, close - p - 1);
            // A value counts as malformed without "=", without a name, as in ="4", or with a raw
            // "<" in it.
            const bool malformed =
                !has_equals || attribute_name.empty() || value.find('<') != std::string_view::npos;
            attributes_.push_back(RawAttribute{attribute_name, value, malformed});
            p = close + 1;
            continue;
        }
        // A name of at least one character was read here, as a leading quote or "=" takes another
        // branch, so the loop moves on.
        if (!has_equals) {
            // A name alone: malformed, and what follows is read anew.
            attributes_.push_back(RawAttribute{attribute_name, {}, true});
            continue;
        }
        // No quoted value: the attribute runs to the next space or the end
        // of the tag, and is malformed.
        const std::size_t value_begin = p;
        // A slash ends the value only before ">": b=c/d/> gives the value "c/d" and an empty tag.
        while (!at_end() && !is_space(doc_[p]) && doc_[p] != '>' &&
               !(doc_[p] == '/' && p + 1 < doc_.size() && doc_[p + 1] == '>')) {
            ++p;
        }
        attributes_.push_back(
            RawAttribute{attribute_name, doc_.substr(value_begin, p - value_begin), true});
    }
    if (root_done_ || (open_.empty() && root_seen_)) {
        return fail(begin, "content after the root element");
    }
    root_seen_ = true;
    pos_ = p;
    event.kind = empty ? XmlEventKind::EmptyTag : XmlEventKind::StartTag;
    event.name = name;
    event.attributes = attributes_;
    if (empty) {
        // An empty tag is never pushed on `open_`; with nothing open it was the root itself, which
        // is thereby complete.
        root_done_ = open_.empty();
        return {};
    }
    // Checked before the push, so `open_` never holds more than `kMaxXmlDepth` names; empty tags
    // do not count.
    if (open_.size() >= kMaxXmlDepth) {
        return fail(begin, fmt::format("elements nested deeper than {} levels", kMaxXmlDepth));
    }
    open_.push_back(name);
    return {};
}

// Space may follow the name but not precede it. The name must equal that of the element opened
// last and still open, case included.
std::expected<void, XmlError> XmlReader::read_end_tag(XmlEvent& event) {
    const std::size_t begin = pos_;
    std::size_t p = pos_ + 2;
    while (p < doc_.size() && !is_space(doc_[p]) && doc_[p] != '>') {
        ++p;
    }
    const std::string_view name = doc_.substr(begin + 2, p - begin - 2);
    while (p < doc_.size() && is_space(doc_[p])) {
        ++p;
    }
    if (p >= doc_.size() || doc_[p] != '>') {
        return fail(begin, fmt::format("end tag `</{}` is not closed", name));
    }
    if (open_.empty()) {
        return fail(begin, fmt::format("end tag `</{}>` without a start tag", name));
    }
    if (open_.back() != name) {
        return fail(begin,
                    fmt::format("end tag `</{}>` does not match `<{}>`", name, open_.back()));
    }
    open_.pop_back();
    // Popping the last open name closes the root; after that `read_tag` refuses any further
    // element.
    root_done_ = open_.empty();
    pos_ = p + 1;
    event.kind = XmlEventKind::EndTag;
    event.name = name;
    return {};
}

}  // namespace velmora::im_export::musicxml
