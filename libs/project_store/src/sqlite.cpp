/*
 * Wraps SQLite's C interface in owning types whose calls hand failures back as StoreError values.
 * Control runs from Connection::open through prepare to a Statement, which is bound, stepped, and
 * then read column by column with the stored type checked first. A Transaction brackets such work
 * and rolls back on destruction unless it was committed. Opening a connection first tries to
 * install this code's own allocator, because SQLite accepts one only before it starts. That
 * allocator's page slots are the state all connections share, so a mutex guards them, while a
 * connection itself is opened without SQLite's locking.
 */
#include "velmora/store/detail/sqlite.hpp"

#include <sqlite3.h>
#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "velmora/base/unicode.hpp"

namespace velmora::store::detail {

namespace {

// Gives SQLite's own names for the storage classes, so that the messages of expect_type read like
// SQL. The question mark is for a value outside the cases.
std::string_view type_name(ColumnType type) {
    switch (type) {
        case ColumnType::Integer:
            return "INTEGER";
        case ColumnType::Float:
            return "REAL";
        case ColumnType::Text:
            return "TEXT";
        case ColumnType::Blob:
            return "BLOB";
        case ColumnType::Null:
            return "NULL";
    }
    return "?";
}

// A non-null pointer for empty texts and blobs: SQLite binds NULL for a null
// pointer whatever the length.
constexpr char kEmpty[1] = {0};

// Both the alignment and the rounding unit of the large blocks: 2 << 20 is 2097152 bytes.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// A block of `bytes` or more, offered to the kernel for transparent huge
// pages (advice only: without them the block works as it is); freed by
// std::free. Null when there is no memory.
void* huge_page_block(std::size_t bytes) {
    // Rounds up to whole huge pages, since std::aligned_alloc wants a size that is a multiple of
    // the alignment: 2097153 bytes become 4194304.
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    // A sum that wrapped round comes out smaller than the request; going on would return a block
    // too short for it.
    if (rounded < bytes) {
        return nullptr;
    }
    void* block = std::aligned_alloc(kHugePage, rounded);
    if (block != nullptr) {
        (void)::madvise(block, rounded, MADV_HUGEPAGE);
    }
    return block;
}

// Each allocation keeps its size in front of it (16 bytes, which keeps the
// heap's alignment).
constexpr std::size_t kSizeHeader = 16;

// The page cache's pages (SQLite's default 4 KiB page and its bookkeeping)
// as slots of one size, cut from 2 MiB blocks on huge pages as they are
// needed and kept for reuse once freed; the blocks are never given back.
constexpr std::size_t kSlotBytes = 4608;
// Requests from 4096 to 4592 bytes (4608 less the 16-byte header) take a slot. The allocator works
// out a block's origin from its recorded size alone, so these bounds must not change while blocks
// are in use.
constexpr std::size_t kSlotMin = 4096;
constexpr std::size_t kSlotMax = kSlotBytes - kSizeHeader;

// Between calls, next_ either equals end_ or has at least one whole uncut slot before end_. Freed
// slots are handed out again before new ones are cut, the last one freed first.
class PageSlots {
  public:
    void* take() {
        const std::lock_guard lock(mutex_);
        if (free_ != nullptr) {
            void* slot = free_;
            free_ = *static_cast<void**>(slot);
            return slot;
        }
        // Also true on the first call, when both pointers are null.
        if (next_ == end_) {
            auto* block = static_cast<std::uint8_t*>(huge_page_block(kHugePage));
            if (block == nullptr) {
                return nullptr;
            }
            // The exception is caught here because the caller is SQLite's C code, which it must
            // not unwind through. The block is freed, as nothing else refers to it yet.
            try {
                blocks_.push_back(block);
            } catch (const std::bad_alloc&) {
                std::free(block);
                return nullptr;
            }
            next_ = block;
            // The end is cut back to a whole number of slots: 2097152 / 4608 gives 455, so 455
            // slots fill 2096640 bytes and the last 512 stay unused. Without this next_ would step
            // over end_ and never equal it.
            end_ = block + kHugePage / kSlotBytes * kSlotBytes;
        }
        void* slot = next_;
        next_ += kSlotBytes;
        return slot;
    }

    // The link overwrites the slot's first word, which held the size header while the slot was in
    // use. The size must therefore be read before this call.
    void give(void* slot) {
        const std::lock_guard lock(mutex_);
        *static_cast<void**>(slot) = free_;
        free_ = slot;
    }

  private:
    std::mutex mutex_;
    void* free_ = nullptr;  // linked through each free slot's first word
    std::uint8_t* next_ = nullptr;
    std::uint8_t* end_ = nullptr;
    std::vector<std::uint8_t*> blocks_;  // held for the life of the process
};

// The object is never destroyed, so pages freed while the process exits still find it. The
// static's initialisation is thread-safe, which lets two threads open their first connections
// together.
PageSlots& page_slots() {
    static auto* slots = new PageSlots();  // outlives every connection
    return *slots;
}

// Takes the size the caller asked for, without the header. Allocating, freeing and resizing must
// all decide by this same test, or a slot would reach std::free or a heap block the slot list.
bool is_slot_size(std::size_t n) {
    return n >= kSlotMin && n <= kSlotMax;
}

// SQLite's allocator. Pages come from the slots above, blocks of 2 MiB or
// more (a large row's record, a blob read whole) lie on huge pages of their
// own, and the rest is the heap's. A large row writes thousands of fresh
// pages and builds its record in fresh memory, and faulting those in 4 KiB
// at a time cost several times copying the row.
void* sqlite_malloc(int n) {
    if (n <= 0) {
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(n);
    const std::size_t bytes = size + kSizeHeader;
    // The slot test uses the bare size, the huge page test the size with its header. So 4096 takes
    // a slot, 4593 goes to the heap, and 2097136 is the smallest request to get huge pages, as 16
    // more bytes make exactly 2 MiB.
    void* block = is_slot_size(size)   ? page_slots().take()
                  : bytes >= kHugePage ? huge_page_block(bytes)
                                       : std::malloc(bytes);
    if (block == nullptr) {
        return nullptr;
    }
    *static_cast<std::size_t*>(block) = size;
    return static_cast<char*>(block) + kSizeHeader;
}

// Valid only for a live pointer that sqlite_malloc or sqlite_realloc returned, since it reads the
// header just in front of it.
std::size_t allocated_size(void* p) {
    return *reinterpret_cast<std::size_t*>(static_cast<char*>(p) - kSizeHeader);
}

void sqlite_free(void* p) {
    if (p == nullptr) {
        return;
    }
    void* block = static_cast<char*>(p) - kSizeHeader;
    // Heap and huge page blocks need no telling apart here, because std::free takes both.
    if (is_slot_size(allocated_size(p))) {
        page_slots().give(block);
    } else {
        std::free(block);
    }
}

// Reports the size asked for, not the slot's or block's capacity, so SQLite never counts on the
// spare bytes.
int sqlite_size(void* p) {
    return p == nullptr ? 0 : static_cast<int>(allocated_size(p));
}

// Resizes in one of three ways: std::realloc between heap sizes, in place between slot sizes, and
// otherwise by copying into a new block. On failure the result is null and the old block stays
// valid and unchanged, as SQLite expects.
void* sqlite_realloc(void* p, int n) {
    if (p == nullptr) {
        return sqlite_malloc(n);
    }
    const std::size_t old = allocated_size(p);
    const auto size = static_cast<std::size_t>(std::max(n, 0));
    const std::size_t bytes = size + kSizeHeader;
    // Only a block from std::malloc may go to std::realloc: a slot is a piece of a larger block,
    // and a huge page block could lose its 2 MiB alignment.
    const bool heap_block = !is_slot_size(old) && old + kSizeHeader < kHugePage;
    if (n > 0 && heap_block && !is_slot_size(size) && bytes < kHugePage) {
        void* block = std::realloc(static_cast<char*>(p) - kSizeHeader, bytes);
        if (block == nullptr) {
            return nullptr;
        }
        *static_cast<std::size_t*>(block) = size;
        return static_cast<char*>(block) + kSizeHeader;
    }
    // All slots have the same capacity, so going from 4096 to 4500 bytes only rewrites the header.
    if (n > 0 && is_slot_size(old) && is_slot_size(size)) {
        *reinterpret_cast<std::size_t*>(static_cast<char*>(p) - kSizeHeader) = size;
        return p;
    }
    // Reached when the block changes kind, or when huge page blocks are involved. Shrinking from
    // 4500 to 3000 bytes moves from a slot to the heap and copies 3000; growing from 3000 to 4500
    // copies 3000 as well, so neither block is overrun.
    void* moved = sqlite_malloc(n);
    if (moved == nullptr) {
        return nullptr;
    }
    std::memcpy(moved, p, std::min(old, size));
    sqlite_free(p);
    return moved;
}

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
int sqlite_roundup(int n) {
    return (n + 7) & ~7;
}

// Nothing to prepare, as the slots set themselves up on first use.
int sqlite_init(void*) {
    return SQLITE_OK;
}

void sqlite_shutdown(void*) {}

// The order is that of SQLite's struct. sqlite_free and sqlite_shutdown share a signature, as do
// sqlite_size and sqlite_init, so the compiler would not notice them swapped.
constexpr sqlite3_mem_methods kMemoryMethods = {
    sqlite_malloc,  sqlite_free, sqlite_realloc,  sqlite_size,
    sqlite_roundup, sqlite_init, sqlite_shutdown, nullptr,
};

// Set once, before SQLite starts. When something else in the process started
// SQLite first, it keeps its own allocator.
void configure_memory() {
    // The static initialiser makes the call run once, and a second thread opening a connection
    // waits for it to finish.
    static const bool configured =
        sqlite3_config(SQLITE_CONFIG_MALLOC, &kMemoryMethods) == SQLITE_OK;
    static_cast<void>(configured);
}

// The connection's failure `extended` with SQLite's description. A volume
// that fills while SQLite grows a file reads as a plain "disk I/O error";
// the system's cause under it, when it is ENOSPC, says the disk is full.
StoreError connection_error(sqlite3* db, int extended, const char* message) {
    // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE is 778, and 778 &
    // 0xff is 10, SQLITE_IOERR. Only the message changes; the caller still gets the extended code.
    if ((extended & 0xff) == SQLITE_IOERR && sqlite3_system_errno(db) == ENOSPC) {
        return sql_error(extended, fmt::format("{}: the disk is full", message));
    }
    return sql_error(extended, message);
}

// `path` as a "file:" URI opened immutable: every byte but unreserved ones
// and the slash percent-encoded.
std::string immutable_uri(std::string_view path) {
    // A bare question mark, hash or percent sign in a file name would otherwise be read as URI
    // syntax: "/a b?.db" becomes "file:/a%20b%3F.db?immutable=1".
    std::string uri = "file:";
    for (const char c : path) {
        // std::isalnum is undefined for negative values, which bytes of non-ASCII UTF-8 are where
        // char is signed.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '/' || c == '.' || c == '_' || c == '~' || c == '-') {
            uri += c;
        } else {
            uri += fmt::format("%{:02X}", byte);
        }
    }
    return uri + "?immutable=1";
}

}  // namespace

StoreError sql_error(int code, std::string message) {
    return StoreError::sql(code, std::move(message));
}

// ---- Connection ----------------------------------------------------------

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // The handle held until now is closed first, or it would leak when overwritten.
        close();
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Connection::~Connection() {
    close();
}

// Clearing the handle makes a second call, such as the destructor's after a move or an explicit
// close, do nothing.
void Connection::close() {
    if (db_ != nullptr) {
        // Every statement is finalised by its owner before the connection goes.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

Result<Connection> Connection::open(std::string_view name, Creation creation) {
    // SQLite takes a C string, so a NUL would cut the path short and open a different file.
    if (name.find('\0') != std::string_view::npos) {
        return std::unexpected(sql_error(kSqlCantOpen, "database path contains a NUL character"));
    }
    if (!base::is_valid_utf8(name)) {
        return std::unexpected(sql_error(kSqlCantOpen, "database path is not valid UTF-8"));
    }
    // Must come before sqlite3_open_v2, which starts SQLite and so ends the chance to set the
    // allocator.
    configure_memory();
    const bool immutable = creation == Creation::Immutable;
    const std::string text = immutable ? immutable_uri(name) : std::string(name);
    sqlite3* db = nullptr;
    // URI names are allowed in every mode, so a plain name that begins with "file:" is read as a
    // URI too; callers with file paths pass absolute ones. NOMUTEX leaves out the connection's
    // lock: a connection and its statements must not be used by two threads at once.
    int flags = (immutable ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI |
                SQLITE_OPEN_NOMUTEX;
    // Without this flag a missing file makes the open fail.
    if (creation == Creation::Create) {
        flags |= SQLITE_OPEN_CREATE;
    }
    const int rc = sqlite3_open_v2(text.c_str(), &db, flags, nullptr);
    // SQLite usually returns a handle even when opening fails, and it must still be closed. The
    // temporary Connection does that, after error has copied the message the handle owns.
    if (rc != SQLITE_OK) {
        StoreError error =
            db != nullptr ? Connection(db).error(rc) : sql_error(rc, sqlite3_errstr(rc));
        return std::unexpected(std::move(error));
    }
    // From here on result codes carry their detail in the higher bits, so comparisons with primary
    // codes have to mask with 0xff.
    sqlite3_extended_result_codes(db, 1);
    return Connection(db);
}

Result<void> Connection::set_busy_timeout(int milliseconds) const {
    const int rc = sqlite3_busy_timeout(db_, milliseconds);
    if (rc != SQLITE_OK) {
        return std::unexpected(error(rc));
    }
    return {};
}

// Runs all statements in the text, as the schema batch needs, and drops their rows. It stops at
// the first failure, and what earlier statements did stays unless a transaction surrounds them.
Result<void> Connection::execute(std::string_view sql) const {
    // The copy supplies the terminating NUL that sqlite3_exec needs and a string_view need not
    // have.
    const std::string text(sql);
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        return std::unexpected(error(rc));
    }
    return {};
}

// Compiles only the first statement in the text. The length is passed along, so no terminated copy
// is needed, but it has to fit an int.
Result<Statement> Connection::prepare(std::string_view sql) const {
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::unexpected(sql_error(kSqlError, "statement text is too long"));
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) {
        return std::unexpected(error(rc));
    }
    Statement statement(stmt);
    // SQLite reports success with a null statement for text that is empty or only a comment.
    // Turned into an error here, so a caller never gets a Statement with nothing to run.
    if (stmt == nullptr) {
        return std::unexpected(sql_error(kSqlError, "statement text holds no statement"));
    }
    return statement;
}

// False between BEGIN and its end. SQLite may end a transaction by itself after some errors, and
// the Transaction destructor finds that out through this.
bool Connection::autocommit() const {
    return sqlite3_get_autocommit(db_) != 0;
}

std::int64_t Connection::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}

std::int64_t Connection::changes() const {
    return sqlite3_changes64(db_);
}

// Prefers the connection's message and extended code to the bare code. With code 10 and a last
// error of 778 the primary codes agree, so 778 is reported; with code 5 and a last error of 0 they
// differ, and code 5 gets its generic text.
StoreError Connection::error(int code) const {
    const char* message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    const int extended = db_ != nullptr ? sqlite3_extended_errcode(db_) : code;
    // The connection's last error belongs to this failure when the primary
    // codes agree; otherwise report the code's own description.
    if ((extended & 0xff) != (code & 0xff)) {
        return sql_error(code, sqlite3_errstr(code));
    }
    return db_ != nullptr ? connection_error(db_, extended, message) : sql_error(extended, message);
}

// ---- Statement -----------------------------------------------------------

Statement::Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // Finalising a null statement is harmless, so neither this nor the destructor tests for a
        // moved-from object.
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Result<void> Statement::check_bind(int rc) const {
    if (rc != SQLITE_OK) {
        // The connection's message is used only if its last error is this very code; otherwise it
        // could describe some earlier failure.
        sqlite3* db = sqlite3_db_handle(stmt_);
        return std::unexpected(sql_error(rc, db != nullptr && sqlite3_errcode(db) == rc
                                                 ? sqlite3_errmsg(db)
                                                 : sqlite3_errstr(rc)));
    }
    return {};
}

// Parameter indexes start at 1. SQLITE_TRANSIENT makes SQLite copy the text before returning, so
// the caller may drop it at once.
Result<void> Statement::bind_text(int index, std::string_view text) {
    const char* data = text.empty() ? kEmpty : text.data();
    return check_bind(
        sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

// Saves the copy of a large value, but SQLite keeps the pointer: the text must stay alive and
// unchanged until the parameter is bound again or the statement is finalised.
Result<void> Statement::bind_text_in_place(int index, std::string_view text) {
    const char* data = text.empty() ? kEmpty : text.data();
    return check_bind(
        sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

Result<void> Statement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
    const void* data = bytes.empty() ? static_cast<const void*>(kEmpty) : bytes.data();
    return check_bind(sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT));
}

// The bytes are under the same lifetime rule as in bind_text_in_place.
Result<void> Statement::bind_blob_in_place(int index, std::span<const std::uint8_t> bytes) {
    const void* data = bytes.empty() ? static_cast<const void*>(kEmpty) : bytes.data();
    return check_bind(sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_STATIC));
}

Result<void> Statement::bind_i64(int index, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Result<void> Statement::bind_u64(int index, std::uint64_t value) {
    // SQLite's integers are signed 64-bit: 9223372036854775807 passes, and one more is refused, as
    // the cast would store it as a negative number.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(sql_error(
            kSqlRange, fmt::format("integer {} is too large for a SQLite integer", value)));
    }
    return bind_i64(index, static_cast<std::int64_t>(value));
}

Result<void> Statement::bind_double(int index, double value) {
    return check_bind(sqlite3_bind_double(stmt_, index, value));
}

Result<void> Statement::bind_null(int index) {
    return check_bind(sqlite3_bind_null(stmt_, index));
}

Result<void> Statement::bind_optional_i64(int index, std::optional<std::int64_t> value) {
    return value ? bind_i64(index, *value) : bind_null(index);
}

// True means a row is ready for the column methods, false that the statement has finished.
Result<bool> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    sqlite3* db = sqlite3_db_handle(stmt_);
    // Built before the reset, while the connection still describes this failure.
    StoreError error = connection_error(db, sqlite3_extended_errcode(db), sqlite3_errmsg(db));
    // A failed statement must be reset before the connection can end a
    // transaction that it left open.
    sqlite3_reset(stmt_);
    return std::unexpected(std::move(error));
}

// Steps to the end and drops any rows, so a statement that returns some is still carried out in
// full.
Result<void> Statement::run() {
    while (true) {
        auto row = step();
        if (!row) {
            return std::unexpected(std::move(row.error()));
        }
        if (!*row) {
            return {};
        }
    }
}

// Makes the statement ready to run or bind again. Bound values survive it, so memory bound in
// place must outlive later runs too. The result is ignored because it only repeats the failure
// that step already reported.
void Statement::reset() {
    sqlite3_reset(stmt_);
}

int Statement::column_count() const {
    return sqlite3_column_count(stmt_);
}

// The type belongs to the value in the current row, not to the column's declaration, so it can
// differ from row to row.
ColumnType Statement::column_type(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_INTEGER:
            return ColumnType::Integer;
        case SQLITE_FLOAT:
            return ColumnType::Float;
        case SQLITE_TEXT:
            return ColumnType::Text;
        case SQLITE_BLOB:
            return ColumnType::Blob;
        default:
            return ColumnType::Null;
    }
}

std::string Statement::column_name(int column) const {
    const char* name = sqlite3_column_name(stmt_, column);
    return name != nullptr ? std::string(name) : fmt::format("{}", column);
}

// The column readers call this first because SQLite would otherwise convert silently, for instance
// reading NULL as 0. The index is checked before the type, as SQLite leaves an index out of range
// undefined.
Result<void> Statement::expect_type(int column, ColumnType type) const {
    if (column < 0 || column >= column_count()) {
        return std::unexpected(
            sql_error(kSqlRange, fmt::format("column index {} is out of range", column)));
    }
    const ColumnType found = column_type(column);
    if (found != type) {
        return std::unexpected(sql_error(
            kSqlMismatch, fmt::format("column `{}` holds {}, expected {}", column_name(column),
                                      type_name(found), type_name(type))));
    }
    return {};
}

Result<std::string> Statement::column_text(int column) const {
    if (auto ok = expect_type(column, ColumnType::Text); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // Asked for after the text, so that it counts the bytes of the UTF-8 form just fetched. Using
    // the length also keeps any NUL inside the text.
    const int size = sqlite3_column_bytes(stmt_, column);
    if (text == nullptr) {
        return std::string();
    }
    return std::string(text, static_cast<std::size_t>(size));
}

Result<std::vector<std::uint8_t>> Statement::column_blob(int column) const {
    if (auto ok = expect_type(column, ColumnType::Blob); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    // SQLite returns a null pointer for a blob of no bytes, so this is the empty value.
    if (data == nullptr || size <= 0) {
        return std::vector<std::uint8_t>();
    }
    return std::vector<std::uint8_t>(data, data + size);
}

// Copies nothing: the span points into SQLite's memory and is valid only until the statement is
// stepped, reset or finalised. Use column_blob for bytes that must last longer.
Result<std::span<const std::uint8_t>> Statement::column_blob_view(int column) const {
    if (auto ok = expect_type(column, ColumnType::Blob); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr || size <= 0) {
        return std::span<const std::uint8_t>();
    }
    return std::span<const std::uint8_t>(data, static_cast<std::size_t>(size));
}

Result<std::int64_t> Statement::column_i64(int column) const {
    if (auto ok = expect_type(column, ColumnType::Integer); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    return sqlite3_column_int64(stmt_, column);
}

// Shared by the unsigned readers, each passing its type's largest value as max, so their narrowing
// casts lose nothing. For column_u16, 65535 passes and 70000 is refused.
Result<std::uint64_t> Statement::column_unsigned(int column, std::uint64_t max) const {
    auto value = column_i64(column);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    // Must precede the cast, which would turn -1 into the largest 64-bit value and let it through
    // column_u64.
    if (*value < 0) {
        return std::unexpected(
            sql_error(kSqlRange, fmt::format("column `{}` holds {}, expected an unsigned integer",
                                             column_name(column), *value)));
    }
    const auto unsigned_value = static_cast<std::uint64_t>(*value);
    if (unsigned_value > max) {
        return std::unexpected(sql_error(
            kSqlRange, fmt::format("column `{}` holds {}, above the largest accepted value {}",
                                   column_name(column), unsigned_value, max)));
    }
    return unsigned_value;
}

Result<std::uint64_t> Statement::column_u64(int column) const {
    return column_unsigned(column, std::numeric_limits<std::uint64_t>::max());
}

Result<std::uint32_t> Statement::column_u32(int column) const {
    auto value = column_unsigned(column, std::numeric_limits<std::uint32_t>::max());
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return static_cast<std::uint32_t>(*value);
}

Result<std::uint16_t> Statement::column_u16(int column) const {
    auto value = column_unsigned(column, std::numeric_limits<std::uint16_t>::max());
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return static_cast<std::uint16_t>(*value);
}

// An INTEGER value is refused, even a whole number that a double could hold.
Result<double> Statement::column_double(int column) const {
    if (auto ok = expect_type(column, ColumnType::Float); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    return sqlite3_column_double(stmt_, column);
}

Result<std::optional<std::int64_t>> Statement::column_optional_i64(int column) const {
    // column_type does not check its index, so the range is tested first. An index out of range
    // falls through to column_i64, which reports it.
    if (column >= 0 && column < column_count() && column_type(column) == ColumnType::Null) {
        return std::optional<std::int64_t>();
    }
    auto value = column_i64(column);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return std::optional<std::int64_t>(*value);
}

Result<std::optional<std::string>> Statement::column_optional_text(int column) const {
    if (column >= 0 && column < column_count() && column_type(column) == ColumnType::Null) {
        return std::optional<std::string>();
    }
    auto value = column_text(column);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return std::optional<std::string>(std::move(*value));
}

// ---- Transaction ---------------------------------------------------------

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

// Does nothing after a commit or a move, which clear the pointer. The autocommit test skips a
// transaction SQLite has already rolled back, where ROLLBACK would itself fail.
Transaction::~Transaction() {
    if (connection_ != nullptr && connection_->is_open() && !connection_->autocommit()) {
        // A failing rollback leaves nothing better to do; SQLite rolls back
        // on close at the latest.
        (void)connection_->execute("ROLLBACK");
    }
}

// IMMEDIATE takes the write lock at the start, so waiting for another writer happens here under
// the busy timeout, not halfway through at the first write. SQLite does not nest BEGIN, so a
// second one on the same connection fails. The connection must outlive the transaction.
Result<Transaction> Transaction::begin(const Connection& connection) {
    if (auto ok = connection.execute("BEGIN IMMEDIATE"); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    return Transaction(connection);
}

Result<void> Transaction::commit() {
    if (connection_ == nullptr) {
        return std::unexpected(sql_error(kSqlError, "transaction already ended"));
    }
    auto ok = connection_->execute("COMMIT");
    // After a failed COMMIT the pointer stays, so the caller can try again, and otherwise the
    // destructor rolls back.
    if (ok) {
        connection_ = nullptr;
    }
    return ok;
}

}  // namespace velmora::store::detail
