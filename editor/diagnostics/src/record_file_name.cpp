/*
 * Builds a record's file name in a caller's buffer, using arithmetic and fixed storage only.
 * utc_day turns seconds into a calendar date, and Writer adds the pieces while counting what the
 * full name needs, so a buffer that is too small shows up once, at the end.
 */
#include "record_file_name.hpp"

namespace velmora::diagnostics {

namespace {

bool kept(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// How many bytes the UTF-8 character starting with `lead` claims.
std::size_t claimed_length(unsigned char lead) {
    if (lead >= 0xC0 && lead < 0xE0) {
        return 2;
    }
    if (lead >= 0xE0 && lead < 0xF0) {
        return 3;
    }
    if (lead >= 0xF0 && lead < 0xF8) {
        return 4;
    }
    // ASCII, a stray continuation byte and values from 0xF8 up stand alone.
    return 1;
}

class Writer {
  public:
    Writer(char* out, std::size_t capacity) : out_(out), capacity_(capacity) {}

    // Past the capacity nothing is stored but the count goes on, which is how finish() can tell
    // that the name did not fit.
    void put(char c) {
        if (size_ < capacity_) {
            out_[size_] = c;
        }
        ++size_;
    }
    void put(std::string_view text) {
        for (const char c : text) {
            put(c);
        }
    }
    // At least `width` digits.
    void number(std::uint64_t value, unsigned width) {
        // The largest 64-bit value has 20 digits. They are produced last digit first and written
        // out in reverse.
        char digits[20];
        unsigned count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (unsigned i = count; i < width; ++i) {
            put('0');
        }
        while (count > 0) {
            put(digits[--count]);
        }
    }
    // An exact fit is accepted. On 0 the buffer may hold the start of a name, which must not be
    // used.
    std::size_t finish() const { return size_ <= capacity_ ? size_ : 0; }

  private:
    char* out_;
    std::size_t capacity_;
    std::size_t size_ = 0;
};

}  // namespace

UtcDay utc_day(std::int64_t unix_seconds) {
    if (unix_seconds < 0) {
        return UtcDay{};
    }
    // Days to the civil calendar, counting in 400-year eras from 0000-03-01.
    const std::int64_t days = unix_seconds / 86400 + 719468;
    // Second 0 as an example: 719468 days give era 4 and day 135080 of it, year 369 of the era and
    // day 306 of a year starting in March. That is month 10 from March, so January, day 1, and 369
    // + 1600 + 1 = 1970.
    const std::int64_t era = days / 146097;
    const std::int64_t day_of_era = days - era * 146097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Starting the year in March puts the leap day last, so one formula covers the month lengths
    // of every year.
    const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
    UtcDay out;
    out.day = static_cast<unsigned>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
    out.month =
        static_cast<unsigned>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
    // January and February belong to the year that began the March before, hence the extra one.
    out.year = year_of_era + era * 400 + (out.month <= 2 ? 1 : 0);
    return out;
}

// Thread "io pool" at second 0 gives "p19700101_io_pool_.log".
std::size_t record_file_name(char* out, std::size_t capacity, std::string_view thread,
                             std::int64_t unix_seconds) {
    const UtcDay date = utc_day(unix_seconds);
    Writer w(out, capacity);
    w.put('p');
    w.number(static_cast<std::uint64_t>(date.year), 4);
    w.number(date.month, 2);
    w.number(date.day, 2);
    w.put('_');
    for (std::size_t i = 0; i < thread.size();) {
        const auto byte = static_cast<unsigned char>(thread[i]);
        if (kept(byte)) {
            w.put(static_cast<char>(byte));
            ++i;
            continue;
        }
        const std::size_t length = claimed_length(byte);
        // Takes only continuation bytes that are really there, so a cut-off character does not
        // swallow its neighbour: 0xC3 followed by 'a' gives "_a".
        std::size_t taken = 1;
        while (taken < length && i + taken < thread.size() &&
               (static_cast<unsigned char>(thread[i + taken]) & 0xC0) == 0x80) {
            ++taken;
        }
        w.put('_');
        i += taken;
    }
    w.put("_.log");
    return w.finish();
}

}  // namespace velmora::diagnostics
