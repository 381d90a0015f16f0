/*
 * Finds the first key in a TOML text that would nest tables too deeply, without building anything.
 * One pass over the bytes counts key parts: a header sets the base depth, a key at the start of a
 * line adds its parts to it, and a key in an inline table adds its parts to the depth of the key
 * that holds the table. Strings and comments are stepped over so that brackets, dots and commas
 * inside them do not count. Syntax is not checked; malformed text merely moves the scan on.
 */
#include "key_depth.hpp"

#include <vector>

namespace velmora::toml::detail {

namespace {

class Scanner {
  public:
    explicit Scanner(std::string_view text) : t_(text) {}

    // Runs once per Scanner, since i_ is not reset. Under the header [a.b], the line c.d = {e.f =
    // 1} gives depth 2 for the header, 4 for c.d and 6 for e.f.
    std::size_t find(std::size_t limit) {
        // Open '[' and '{' of values, each with the depth of the tables
        // around it: the header's parts plus the parts of every key on the
        // way down.
        std::vector<std::size_t> open;
        // Grows and shrinks together with open, so its last entry is the bracket that open's last
        // depth belongs to.
        std::vector<char> kinds;
        std::size_t header = 0;      // parts of the current table header
        std::size_t value_base = 0;  // depth of the key whose value is read
        bool line_start = true;
        bool key_next = false;  // after '{' or ',' in an inline table
        while (i_ < t_.size()) {
            // Inside an open bracket a new line starts no key or header, so a '[' there is a
            // nested array.
            if (line_start && open.empty()) {
                skip_blanks();
                if (i_ >= t_.size()) {
                    break;
                }
                const char c = t_[i_];
                if (c == '\n' || c == '\r') {
                    ++i_;
                    continue;
                }
                if (c == '#') {
                    skip_comment();
                    continue;
                }
                const bool is_header = c == '[';
                if (is_header) {
                    ++i_;
                    if (i_ < t_.size() && t_[i_] == '[') {
                        ++i_;
                    }
                }
                const std::size_t start = i_;
                const std::size_t parts = key_path();
                // A header names its path from the root and so replaces the earlier one, while a
                // key counts from the current header.
                const std::size_t depth = is_header ? parts : header + parts;
                // A depth equal to the limit passes; with a limit of 128 the first one reported is
                // 129.
                if (depth > limit) {
                    return start;
                }
                if (is_header) {
                    header = parts;
                } else {
                    value_base = depth;
                }
                line_start = false;
                continue;
            }
            if (key_next) {
                skip_blanks();
                key_next = false;
                const std::size_t start = i_;
                // The last open entry is the depth of the key whose value this inline table is,
                // directly or as an array element.
                const std::size_t depth = open.back() + key_path();
                if (depth > limit) {
                    return start;
                }
                value_base = depth;
                continue;
            }
            const char c = t_[i_];
            switch (c) {
                case '"':
                case '\'':
                    skip_string();
                    break;
                case '#':
                    skip_comment();
                    break;
                case '[':
                case '{':
                    // An array passes the depth on unchanged, so tables inside it count from the
                    // array's own key.
                    open.push_back(value_base);
                    kinds.push_back(c);
                    key_next = c == '{';
                    ++i_;
                    break;
                case ']':
                case '}':
                    // A stray closing bracket is stepped over, and a closing bracket of the other
                    // kind is accepted.
                    if (!open.empty()) {
                        open.pop_back();
                        kinds.pop_back();
                        if (!open.empty()) {
                            value_base = open.back();
                        }
                    }
                    ++i_;
                    break;
                case ',':
                    if (!open.empty()) {
                        // The next element starts again from the enclosing depth, whatever the key
                        // before the comma added.
                        value_base = open.back();
                        key_next = kinds.back() == '{';
                    }
                    ++i_;
                    break;
                case '\n':
                    line_start = true;
                    ++i_;
                    break;
                default:
                    ++i_;
            }
        }
        return std::string_view::npos;
    }

  private:
    void skip_blanks() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t')) {
            ++i_;
        }
    }

    void skip_comment() {
        while (i_ < t_.size() && t_[i_] != '\n') {
            ++i_;
        }
    }

    // A string at the current place: basic, literal, or either multi-line form.
    void skip_string() {
        const char q = t_[i_];
        const bool escapes = q == '"';
        if (t_.substr(i_, 3) == std::string_view(q == '"' ? "\"\"\"" : "'''")) {
            i_ += 3;
            while (i_ < t_.size()) {
                if (escapes && t_[i_] == '\\') {
                    // Can step one past the end of the text, which is why places are compared with
                    // < and >= rather than for equality.
                    i_ += 2;
                    continue;
                }
                if (t_[i_] == q &&
                    t_.substr(i_, 3) == std::string_view(q == '"' ? "\"\"\"" : "'''")) {
                    i_ += 3;
                    while (i_ < t_.size() && t_[i_] == q) {
                        ++i_;  // quotes just before the closing ones belong to the string
                    }
                    return;
                }
                ++i_;
            }
            return;
        }
        ++i_;
        // An unclosed one-line string ends at the line break, so the following lines are still
        // scanned for keys.
        while (i_ < t_.size() && t_[i_] != q && t_[i_] != '\n') {
            if (escapes && t_[i_] == '\\') {
                ++i_;
            }
            ++i_;
        }
        if (i_ < t_.size() && t_[i_] == q) {
            ++i_;
        }
    }

    // The number of components of the key path at the current place; stops
    // at the first character that cannot continue it ('=', ']', ...).
    std::size_t key_path() {
        // Counts one part plus one for each dot outside quotes, so a."b.c".d gives 3. It may
        // consume nothing and still return 1; the callers clear their flag first or right after,
        // so the scan moves on.
        std::size_t parts = 1;
        for (;;) {
            skip_blanks();
            if (i_ >= t_.size()) {
                return parts;
            }
            const char c = t_[i_];
            if (c == '"' || c == '\'') {
                skip_string();
            } else if (c == '.') {
                ++parts;
                ++i_;
            } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-') {
                ++i_;
            } else {
                return parts;
            }
        }
    }

    // A view, so the scanned text has to outlive the scanner.
    std::string_view t_;
    std::size_t i_ = 0;
};

}  // namespace

std::size_t find_deep_key(std::string_view text, std::size_t limit) {
    return Scanner(text).find(limit);
}

}  // namespace velmora::toml::detail
