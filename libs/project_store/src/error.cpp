/*
 * Builds the store's errors and turns them into text. The factories wrap their arguments in one of
 * the store_error structs, which converts to StoreError, and that struct's display() words the
 * message. The predicates look inside with get_if, so an error of another kind answers false.
 */
#include "velmora/store/error.hpp"

#include <sqlite3.h>

#include <utility>

namespace velmora::store {

namespace store_error {

std::string Sql::display() const {
    return fmt::format("SQLite project error: {}", message);
}

std::string Io::display() const {
    return fmt::format("project I/O error: {}", message);
}

std::string Ron::display() const {
    return fmt::format("project RON error: {}", message);
}

std::string Corrupt::display() const {
    return fmt::format("corrupt {} artifact `{}`: {}", kind, artifact_id, message);
}

std::string Invalid::display() const {
    return fmt::format("invalid project data: {}", message);
}

std::string UnsupportedSchema::display() const {
    return fmt::format("project schema v{} is newer than this beta supports (v{})", found,
                       supported);
}

std::string NotFound::display() const {
    return fmt::format("artifact not found: {}", item);
}

}  // namespace store_error

StoreError StoreError::sql(int code, std::string message) {
    return Sql{code, std::move(message)};
}

// The text comes from the code's own category, so equal numbers from two categories can read
// differently.
StoreError StoreError::io(std::error_code code) {
    return io(code, code.message());
}

StoreError StoreError::io(std::error_code code, std::string message) {
    return Io{code, std::move(message)};
}

StoreError StoreError::ron(std::string message) {
    return Ron{std::move(message)};
}

StoreError StoreError::corrupt(std::string kind, std::string artifact_id, std::string message) {
    return Corrupt{std::move(kind), std::move(artifact_id), std::move(message)};
}

StoreError StoreError::invalid(std::string message) {
    return Invalid{std::move(message)};
}

// Only the text survives: callers see Invalid, whatever kind the track error was.
StoreError StoreError::from_track(const track::TrackError& error) {
    return Invalid{error.message()};
}

bool StoreError::busy() const {
    const Sql* sql = get_if<Sql>();
    if (sql == nullptr) {
        return false;
    }
    // SQLITE_BUSY_SNAPSHOT is 517 (0x205), and 0x205 & 0xFF gives 5, SQLITE_BUSY; a plain code
    // passes unchanged.
    const int primary = sql->code & 0xFF;  // the extended code's primary result
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool StoreError::read_only_folder() const {
    const Io* io = get_if<Io>();
    // Comparing with std::errc goes by error condition, so system-category codes match as well as
    // generic ones.
    return io != nullptr && (io->code == std::errc::read_only_file_system ||
                             io->code == std::errc::permission_denied ||
                             io->code == std::errc::operation_not_permitted);
}

bool StoreError::missing_file() const {
    const Io* io = get_if<Io>();
    // A path component that is not a directory (ENOTDIR) does not count as missing here.
    return io != nullptr && io->code == std::errc::no_such_file_or_directory;
}

// Both versions share one type, so swapped arguments would compile and reverse the message.
StoreError StoreError::unsupported_schema(std::uint32_t found, std::uint32_t supported) {
    return UnsupportedSchema{found, supported};
}

StoreError StoreError::not_found(std::string item) {
    return NotFound{std::move(item)};
}

}  // namespace velmora::store
