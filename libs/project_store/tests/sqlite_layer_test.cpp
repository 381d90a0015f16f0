/*
 * Exercises the thin SQLite wrapper against in-memory databases: binding, typed column reads,
 * error texts, refused file names and the transaction guard. A statement goes through prepare,
 * bind, step and column reads, and has to be reset before it is bound or run again. Results come
 * back as values or errors, which expect_ok and expect_error unwrap. Column reads are strict, so a
 * value of another type or out of range is an error and not a conversion.
 */
#include <gtest/gtest.h>

#include <limits>

#include "test_support.hpp"

namespace velmora::store::detail {
namespace {

using testing::expect_error;
using testing::expect_ok;

// SQLite gives each ":memory:" connection a database of its own, so tests calling this share no
// tables. The connection is moved out of the result, which leaves the caller as its owner.
Connection memory() {
    auto connection = Connection::open(":memory:");
    EXPECT_TRUE(connection);
    return std::move(*connection);
}

TEST(StoreSqlLayer, EmptyTextAndBlobAreNotNull) {
    Connection db = memory();
    expect_ok(db.execute("CREATE TABLE t (b BLOB, s TEXT)"));
    auto insert = expect_ok(db.prepare("INSERT INTO t VALUES (?1, ?2)"));
    // An empty range may carry a null pointer, and SQLite stores NULL when a blob is bound from
    // one. The typeof columns read below tell an empty value from NULL.
    expect_ok(insert.bind_blob(1, {}));
    expect_ok(insert.bind_text(2, ""));
    expect_ok(insert.run());
    auto query = expect_ok(db.prepare("SELECT b, s, typeof(b), typeof(s) FROM t"));
    ASSERT_TRUE(expect_ok(query.step()));
    EXPECT_EQ(expect_ok(query.column_blob(0)), std::vector<std::uint8_t>{});
    EXPECT_EQ(expect_ok(query.column_text(1)), "");
    EXPECT_EQ(expect_ok(query.column_text(2)), "blob");
    EXPECT_EQ(expect_ok(query.column_text(3)), "text");
}

TEST(StoreSqlLayer, BindsKeepExplicitLengths) {
    Connection db = memory();
    // The explicit length keeps the zero byte and the `b` after it; built from the literal alone,
    // the string would end at `a`.
    const std::string text("a\0b", 3);
    const std::vector<std::uint8_t> bytes = {0, 1, 0, 255};
    // SQLite's length() counts text only up to the first zero character, so the text is cast to a
    // blob to count its bytes, giving 3. For the blob it counts bytes directly, giving 4.
    auto query = expect_ok(db.prepare("SELECT ?1, ?2, length(CAST(?1 AS BLOB)), length(?2)"));
    expect_ok(query.bind_text(1, std::string_view(text).substr(0, 3)));
    expect_ok(query.bind_blob(2, bytes));
    ASSERT_TRUE(expect_ok(query.step()));
    EXPECT_EQ(expect_ok(query.column_text(0)), text);
    EXPECT_EQ(expect_ok(query.column_blob(1)), bytes);
    EXPECT_EQ(expect_ok(query.column_i64(2)), 3);
    EXPECT_EQ(expect_ok(query.column_i64(3)), 4);
}

TEST(StoreSqlLayer, UnsignedBindsStopAtTheSignedLimit) {
    Connection db = memory();
    auto query = expect_ok(db.prepare("SELECT ?1"));
    // 2^63 - 1, or 9223372036854775807, the largest integer SQLite can store. One more still fits
    // the unsigned type but has no signed 64-bit form.
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    expect_ok(query.bind_u64(1, kMax));
    ASSERT_TRUE(expect_ok(query.step()));
    EXPECT_EQ(expect_ok(query.column_u64(0)), kMax);
    // SQLite rejects a bind on a statement that has been stepped and not reset, so without this
    // the next bind would fail for the wrong reason.
    query.reset();
    const StoreError error = expect_error(query.bind_u64(1, kMax + 1));
    EXPECT_TRUE(error.is<StoreError::Sql>());
    EXPECT_EQ(error.display(),
              "SQLite project error: integer 9223372036854775808 is too large for a SQLite "
              "integer");
}

TEST(StoreSqlLayer, ColumnReadsCheckTypeAndRange) {
    Connection db = memory();
    struct Case {
        std::string value;  // SQL expression
        bool as_i64, as_u64, as_u32, as_u16, as_text, as_blob, as_optional_i64;
    };
    // 65536 is one past the 16-bit range and 4294967296 one past the 32-bit range. Text '7' and
    // the real 7.0 are not turned into integers, and NULL is accepted by the optional read alone.
    const std::vector<Case> cases = {
        {"7", true, true, true, true, false, false, true},
        {"-1", true, false, false, false, false, false, true},
        {"65536", true, true, true, false, false, false, true},
        {"4294967296", true, true, false, false, false, false, true},
        {"'7'", false, false, false, false, true, false, false},
        {"x'07'", false, false, false, false, false, true, false},
        {"7.0", false, false, false, false, false, false, false},
        {"NULL", false, false, false, false, false, false, true},
    };
    for (const auto& c : cases) {
        auto query = expect_ok(db.prepare("SELECT " + c.value + " AS v"));
        ASSERT_TRUE(expect_ok(query.step()));
        EXPECT_EQ(query.column_i64(0).has_value(), c.as_i64) << c.value;
        EXPECT_EQ(query.column_u64(0).has_value(), c.as_u64) << c.value;
        EXPECT_EQ(query.column_u32(0).has_value(), c.as_u32) << c.value;
        EXPECT_EQ(query.column_u16(0).has_value(), c.as_u16) << c.value;
        EXPECT_EQ(query.column_text(0).has_value(), c.as_text) << c.value;
        EXPECT_EQ(query.column_blob(0).has_value(), c.as_blob) << c.value;
        EXPECT_EQ(query.column_optional_i64(0).has_value(), c.as_optional_i64) << c.value;
        if (!c.as_i64) {
            EXPECT_TRUE(query.column_i64(0).error().is<StoreError::Sql>());
        }
    }
    // The alias gives the column the name that the message quotes. A range error quotes the value,
    // a type error the type found.
    auto negative = expect_ok(db.prepare("SELECT -1 AS revision"));
    ASSERT_TRUE(expect_ok(negative.step()));
    EXPECT_EQ(negative.column_u64(0).error().display(),
              "SQLite project error: column `revision` holds -1, expected an unsigned integer");
    auto text = expect_ok(db.prepare("SELECT 'x' AS revision"));
    ASSERT_TRUE(expect_ok(text.step()));
    EXPECT_EQ(text.column_i64(0).error().display(),
              "SQLite project error: column `revision` holds TEXT, expected INTEGER");
}

TEST(StoreSqlLayer, FailuresCarryTheLibraryText) {
    Connection db = memory();
    const StoreError syntax = expect_error(db.prepare("SELEC 1"));
    EXPECT_EQ(syntax.display(), "SQLite project error: near \"SELEC\": syntax error");
    expect_ok(db.execute("CREATE TABLE t (k TEXT PRIMARY KEY)"));
    auto insert = expect_ok(db.prepare("INSERT INTO t VALUES ('a')"));
    expect_ok(insert.run());
    // Lets the same statement run a second time, now against the row it has already inserted.
    insert.reset();
    const StoreError duplicate = expect_error(insert.run());
    EXPECT_EQ(duplicate.display(), "SQLite project error: UNIQUE constraint failed: t.k");
    // This is an extended result code. It names the primary key, where the library's text speaks
    // of a UNIQUE constraint.
    EXPECT_EQ(duplicate.get_if<StoreError::Sql>()->code, SQLITE_CONSTRAINT_PRIMARYKEY);
}

TEST(StoreSqlLayer, OpenRefusesBadNames) {
    // A zero byte would cut the name short once passed as a C string, and 0xff cannot occur in
    // UTF-8, the encoding SQLite expects of file names.
    for (const std::string& name : {std::string("a\0b", 3), std::string("bad\xff")}) {
        EXPECT_TRUE(expect_error(Connection::open(name)).is<StoreError::Sql>());
    }
}

TEST(StoreSqlLayer, TransactionRollsBackWhenDropped) {
    Connection db = memory();
    expect_ok(db.execute("CREATE TABLE t (x INTEGER)"));
    {
        auto transaction = expect_ok(Transaction::begin(db));
        expect_ok(db.execute("INSERT INTO t VALUES (1)"));
        // Autocommit is off while a transaction is open, so it shows here that one has begun and
        // after the block that the guard has ended it.
        EXPECT_FALSE(db.autocommit());
    }
    EXPECT_TRUE(db.autocommit());
    {
        auto transaction = expect_ok(Transaction::begin(db));
        expect_ok(db.execute("INSERT INTO t VALUES (2)"));
        expect_ok(transaction.commit());
    }
    {
        // Ended by the SQL itself: the guard finds no open transaction.
        auto transaction = expect_ok(Transaction::begin(db));
        expect_ok(db.execute("INSERT INTO t VALUES (3); ROLLBACK"));
    }
    // group_concat joins the surviving rows into one text, so "2" proves at once that rows 1 and 3
    // are gone and that the committed one stayed.
    auto query = expect_ok(db.prepare("SELECT group_concat(x) FROM t"));
    ASSERT_TRUE(expect_ok(query.step()));
    EXPECT_EQ(expect_ok(query.column_text(0)), "2");
}

}  // namespace
}  // namespace velmora::store::detail
