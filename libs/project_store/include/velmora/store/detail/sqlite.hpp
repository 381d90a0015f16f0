#pragma once

// The store's own thin layer over the SQLite C API: one owner per connection
// and per prepared statement, binds with explicit lengths, and column reads
// that check the stored type and range instead of converting silently. Every
// failure is a `StoreError::Sql`. Used only by the project store's sources.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/store/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace velmora::store::detail {

template <class T>
using Result = std::expected<T, StoreError>;

// SQLite's result codes that the layer uses for the failures it makes up.
inline constexpr int kSqlError = 1;      // SQLITE_ERROR
inline constexpr int kSqlCantOpen = 14;  // SQLITE_CANTOPEN
inline constexpr int kSqlMismatch = 20;  // SQLITE_MISMATCH
inline constexpr int kSqlRange = 25;     // SQLITE_RANGE

StoreError sql_error(int code, std::string message);

class Statement;

// One open SQLite connection; closed when dropped.
class Connection {
  public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    ~Connection();

    // Whether opening may create a missing database file; Immutable opens an
    // existing file read-only as one nothing changes (SQLite's "immutable"
    // URI parameter): no lock, journal or shared-memory file, for a file in
    // a folder that cannot be written.
    enum class Creation : std::uint8_t { Create, ExistingOnly, Immutable };

    // Opens `name` read-write, creating it when missing unless `creation` is
    // ExistingOnly, with URI file names allowed and without SQLite's
    // connection mutex. A name that is not valid UTF-8 or holds a NUL
    // character fails before SQLite sees it.
    static Result<Connection> open(std::string_view name, Creation creation = Creation::Create);

    sqlite3* handle() const { return db_; }
    bool is_open() const { return db_ != nullptr; }

    Result<void> set_busy_timeout(int milliseconds) const;
    // Runs one or more statements without parameters; rows are discarded.
    Result<void> execute(std::string_view sql) const;
    Result<Statement> prepare(std::string_view sql) const;

    // True when no transaction is open on the connection.
    bool autocommit() const;
    std::int64_t last_insert_rowid() const;
    std::int64_t changes() const;

    // The connection's latest error as `Sql` (the library's description).
    StoreError error(int code) const;

  private:
    explicit Connection(sqlite3* db) : db_(db) {}
    void close();
    sqlite3* db_ = nullptr;
};

enum class ColumnType : std::uint8_t { Integer, Float, Text, Blob, Null };

// One prepared statement; finalised when dropped. Parameters and columns are
// numbered as in SQL: parameters from 1, columns from 0.
class Statement {
  public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    ~Statement();

    Result<void> bind_text(int index, std::string_view text);
    // The same without copying the text, which must stay alive and unchanged
    // until the statement is dropped or its parameter bound again (as for
    // bind_blob_in_place).
    Result<void> bind_text_in_place(int index, std::string_view text);
    // Binds a blob of exactly `bytes.size()` bytes; an empty span stores an
    // empty blob, never NULL.
    Result<void> bind_blob(int index, std::span<const std::uint8_t> bytes);
    // The same without copying the bytes: they must stay alive and unchanged
    // until the statement is dropped or its parameter bound again. For large
    // blobs, which the copy would cost a fresh allocation of their size.
    Result<void> bind_blob_in_place(int index, std::span<const std::uint8_t> bytes);
    Result<void> bind_i64(int index, std::int64_t value);
    // Values above 2^63 - 1 cannot be stored as SQLite integers and fail.
    Result<void> bind_u64(int index, std::uint64_t value);
    Result<void> bind_double(int index, double value);
    Result<void> bind_null(int index);
    Result<void> bind_optional_i64(int index, std::optional<std::int64_t> value);

    // Steps once: true when a row is available, false when the statement is done.
    Result<bool> step();
    // Steps until done (for statements without result rows).
    Result<void> run();
    // Makes the statement ready to run again; bindings are kept.
    void reset();

    int column_count() const;
    ColumnType column_type(int column) const;
    std::string column_name(int column) const;

    // Each read fails when the stored value has another type (NULL included)
    // or does not fit the result type.
    Result<std::string> column_text(int column) const;
    Result<std::vector<std::uint8_t>> column_blob(int column) const;
    // The blob's bytes where SQLite holds them, valid until the statement
    // steps, resets or is dropped.
    Result<std::span<const std::uint8_t>> column_blob_view(int column) const;
    Result<std::int64_t> column_i64(int column) const;
    Result<std::uint64_t> column_u64(int column) const;
    Result<std::uint32_t> column_u32(int column) const;
    Result<std::uint16_t> column_u16(int column) const;
    Result<double> column_double(int column) const;
    // NULL reads as absent; any other value must be an integer.
    Result<std::optional<std::int64_t>> column_optional_i64(int column) const;
    Result<std::optional<std::string>> column_optional_text(int column) const;

  private:
    friend class Connection;
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    Result<void> check_bind(int rc) const;
    Result<void> expect_type(int column, ColumnType type) const;
    Result<std::uint64_t> column_unsigned(int column, std::uint64_t max) const;
    sqlite3_stmt* stmt_ = nullptr;
};

// The store's write transaction. It begins with "BEGIN IMMEDIATE", so a
// transaction that reads before it writes cannot be overtaken by the other
// program's commit; when dropped before `commit`, it rolls back if a
// transaction is still open on the connection, ignoring a failing rollback.
class Transaction {
  public:
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    static Result<Transaction> begin(const Connection& connection);
    Result<void> commit();

  private:
    explicit Transaction(const Connection& connection) : connection_(&connection) {}
    const Connection* connection_ = nullptr;
};

}  // namespace velmora::store::detail
