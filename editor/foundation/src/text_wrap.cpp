/*
 * Breaks text into lines no wider than a given width, as judged by the caller's measuring
 * function. Each newline-separated paragraph is filled greedily, word by word, and a word too wide
 * for a line of its own is cut into pieces. Finished lines gather in one string while the line
 * being filled is kept apart, so paragraphs must be fed in order and the result taken last.
 */
#include "velmora/foundation/text_wrap.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace velmora::foundation {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx; a break before one would split a character.
bool continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// Where a word may break, as the offsets the second piece starts at: after
// each '/' but a leading one when the word has one, else between characters
// unless one of the two is a digit.
std::vector<std::size_t> word_breaks(std::string_view word) {
    std::vector<std::size_t> out;
    for (std::size_t i = 2; i < word.size(); ++i) {
        // Testing both sides keeps a run of slashes together: "/usr//lib" breaks at 6, into
        // "/usr//" and "lib".
        if (word[i - 1] == '/' && word[i] != '/') {
            out.push_back(i);
        }
    }
    if (!out.empty()) {
        return out;
    }
    for (std::size_t i = 1; i < word.size(); ++i) {
        // Numbers stay whole: "ab12" can break at 1 but not at 2 or 3.
        if (!continuation_byte(word[i]) && !digit(word[i]) && !digit(word[i - 1])) {
            out.push_back(i);
        }
    }
    return out;
}

class Lines {
  public:
    Lines(float width, const std::function<float(std::string_view)>& measure)
        : width_(width), measure_(measure) {}

    void paragraph(std::string_view text) {
        if (paragraphs_ > 0) {
            out_.push_back('\n');
        }
        ++paragraphs_;
        line_.clear();
        std::size_t start = 0;
        // The <= lets a last empty word through, so a trailing space is kept where it fits: "a "
        // yields "a" and then "".
        while (start <= text.size()) {
            const std::size_t space = text.find(' ', start);
            const std::size_t end = space == std::string_view::npos ? text.size() : space;
            word(text.substr(start, end - start), start == 0);
            start = end + 1;
        }
        out_ += line_;
    }

    std::string take() { return std::move(out_); }

  private:
    bool fits(std::string_view s) const { return measure_(s) <= width_; }

    void word(std::string_view w, bool first) {
        if (first) {
            line_.assign(w);
        } else if (std::string candidate = line_ + " " + std::string(w); fits(candidate)) {
            line_ = std::move(candidate);
        } else {
            end_line();
            line_.assign(w);
        }
        // A line holding one word wider than the line: cut the word.
        while (!fits(line_) && line_.find(' ') == std::string::npos) {
            // Each break lies strictly inside the word, so every pass leaves a shorter, non-empty
            // rest and the loop ends.
            const std::optional<std::size_t> cut = last_fitting_break(line_);
            // A word without a break is left to overflow rather than lose text.
            if (!cut) {
                break;
            }
            const std::string rest = line_.substr(*cut);
            line_.resize(*cut);
            end_line();
            line_ = rest;
        }
    }

    std::optional<std::size_t> last_fitting_break(std::string_view w) const {
        std::optional<std::size_t> best;
        for (const std::size_t at : word_breaks(w)) {
            if (!fits(w.substr(0, at))) {
                break;
            }
            best = at;
        }
        if (!best) {
            // Nothing fits: the first break at least, so the word shortens.
            const std::vector<std::size_t> breaks = word_breaks(w);
            if (!breaks.empty()) {
                best = breaks.front();
            }
        }
        return best;
    }

    void end_line() {
        out_ += line_;
        out_.push_back('\n');
        line_.clear();
    }

    float width_;
    // A reference, so the caller's function must outlive this object.
    const std::function<float(std::string_view)>& measure_;
    std::string out_;
    std::string line_;
    std::size_t paragraphs_ = 0;
};

}  // namespace

std::string wrap_text(std::string_view text, float width,
                      const std::function<float(std::string_view)>& measure) {
    Lines lines(width, measure);
    std::size_t start = 0;
    // A final newline makes a last empty paragraph, so "a\n" comes back as "a\n".
    while (true) {
        const std::size_t end = text.find('\n', start);
        lines.paragraph(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return lines.take();
}

}  // namespace velmora::foundation
