#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "velmora/json/decode.hpp"
#include "velmora/json/error.hpp"

// TOML reading. A parsed document is read through the same record decoding
// helpers and texts as JSON (velmora/json/decode.hpp): integers and floats
// stay apart, dates and times read as strings of their TOML text, tables are
// walked in source order, and every failure is the positioned report:
//
//     TOML parse error at line 1, column 8
//       |
//     1 | role = "Hook"
//       |        ^^^^^^
//     unknown variant `Hook`, expected one of `language`, `hook`, ...
//
// The report is the error's message (its position is left empty); it ends
// with a line feed. Failures of the root table itself carry no place and are
// the message alone.
namespace velmora::toml {

using Error = json::Error;

class Reader {
  public:
    // Parses a document; a leading UTF-8 byte-order mark is skipped. A syntax
    // error, a key repeated within a table included, fails with the report.
    static std::expected<Reader, Error> parse(std::string_view text);

    Reader(Reader&&) noexcept;
    Reader& operator=(Reader&&) noexcept;
    ~Reader();

    // A decoder at the root table. It reads one value: the root.
    json::Decoder& root();

  private:
    struct Impl;
    explicit Reader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The report for `message` tied to a stretch of `text`: the stretch begins
// at (line, column) and covers `length` characters on that line (at least
// one marker is drawn). Lines and columns count from 1, columns in characters.
std::string report(std::string_view text, std::size_t line, std::size_t column, std::size_t length,
                   std::string_view message);

}  // namespace velmora::toml
