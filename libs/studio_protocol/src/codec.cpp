#include "velmora/studio/codec.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include "schema.hpp"
#include "velmora/base/fatal.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/studio/constants.hpp"

namespace velmora::studio {

namespace {

using namespace schema;

template <class T>
using Member = std::remove_cvref_t<T>;

// ---- size ----------------------------------------------------------------

template <class T>
std::size_t size_of(const T& value);

// The size of the alternative a OneOf holds. A chain of index tests rather
// than std::visit: the compiler turns it into a jump into inlined code, where
// visit calls through a table of function pointers.
template <class K, std::size_t... I>
std::size_t size_of_alternative(const K& one_of, std::index_sequence<I...>) {
    const std::size_t index = one_of.value.index();
    std::size_t size = 0;
    static_cast<void>(
        ((index == I ? (size = size_of(*std::get_if<I>(&one_of.value)), true) : false) || ...));
    return size;
}

template <class T>
std::size_t size_of(const T& value) {
    if constexpr (std::same_as<T, bool>) {
        return 1;
    } else if constexpr (std::same_as<T, std::uint32_t> || std::same_as<T, float> || IsEnum<T>) {
        return 4;
    } else if constexpr (std::same_as<T, std::uint64_t> || std::same_as<T, std::int64_t> ||
                         std::same_as<T, double>) {
        return 8;
    } else if constexpr (std::same_as<T, std::string>) {
        return 8 + value.size();
    } else if constexpr (std::same_as<T, ProtocolTag>) {
        return 8 + value.view().size();
    } else if constexpr (IsVector<T>::value) {
        std::size_t total = 8;
        for (const auto& element : value) {
            total += size_of(element);
        }
        return total;
    } else if constexpr (IsOptional<T>::value) {
        return value ? 1 + size_of(*value) : 1;
    } else if constexpr (IsOneOf<T>) {
        return 4 + size_of_alternative(
                       value, std::make_index_sequence<std::variant_size_v<typename T::Value>>{});
    } else {
        return std::apply(
            [&](const auto&... f) { return (std::size_t{0} + ... + size_of(value.*(f.member))); },
            Record<T>::fields);
    }
}

// ---- writing -------------------------------------------------------------

// The writer's cursor: each step takes the position to write at and gives
// back the one after what it wrote. Positions travel as values rather than as
// a writer object's member, so the byte stores (which may alias any object)
// never force the position back through memory. The steps check no room:
// the caller has made sure the whole record fits before the first write.
using Out = std::uint8_t*;

[[noreturn]] [[gnu::noinline]] [[gnu::cold]] void too_small() {
    base::fatal("studio encode_into given a buffer smaller than the record");
}

template <class U>
Out put_little_endian(Out out, U value) {
    if constexpr (std::endian::native == std::endian::big) {
        value = std::byteswap(value);
    }
    std::memcpy(out, &value, sizeof value);
    return out + sizeof value;
}

struct Bytes16 {
    std::array<std::uint8_t, 16> bytes;
};

template <class Word>
void copy_word(Out to, const char* from) {
    Word word;
    std::memcpy(&word, from, sizeof word);
    std::memcpy(to, &word, sizeof word);
}

// A text: its u64 length, then its bytes. Texts here are mostly a few dozen
// bytes: those are copied in at most two overlapping moves of 4, 8 or 16
// bytes.
Out put_text(Out out, std::string_view text) {
    const std::size_t size = text.size();
    const char* data = text.data();
    out = put_little_endian(out, static_cast<std::uint64_t>(size));
    if (size <= 16) {
        if (size >= 8) {
            copy_word<std::uint64_t>(out, data);
            copy_word<std::uint64_t>(out + size - 8, data + size - 8);
        } else if (size >= 4) {
            copy_word<std::uint32_t>(out, data);
            copy_word<std::uint32_t>(out + size - 4, data + size - 4);
        } else if (size != 0) {
            // One to three bytes: the first, the middle and the last cover them.
            out[0] = static_cast<std::uint8_t>(data[0]);
            out[size / 2] = static_cast<std::uint8_t>(data[size / 2]);
            out[size - 1] = static_cast<std::uint8_t>(data[size - 1]);
        }
    } else if (size <= 32) {
        copy_word<Bytes16>(out, data);
        copy_word<Bytes16>(out + size - 16, data + size - 16);
    } else {
        // Longer texts in moves of 16 bytes, the last one overlapping. No
        // call into the C library: around a call the record and the cursor
        // would have to live in registers the function saves and restores
        // on every event.
        for (std::size_t i = 0; i < size - 16; i += 16) {
            copy_word<Bytes16>(out + i, data + i);
        }
        copy_word<Bytes16>(out + size - 16, data + size - 16);
    }
    return out + size;
}

template <class T>
Out put(Out out, const T& value);

// Writes the alternative a OneOf holds (see size_of_alternative).
template <class K, std::size_t... I>
Out put_alternative(Out out, const K& one_of, std::index_sequence<I...>) {
    const std::size_t index = one_of.value.index();
    static_cast<void>(
        ((index == I ? (out = put(out, *std::get_if<I>(&one_of.value)), true) : false) || ...));
    return out;
}

template <class T>
Out put(Out out, const T& value) {
    if constexpr (std::same_as<T, bool>) {
        return put_little_endian(out, static_cast<std::uint8_t>(value ? 1 : 0));
    } else if constexpr (std::same_as<T, std::uint32_t> || std::same_as<T, std::uint64_t>) {
        return put_little_endian(out, value);
    } else if constexpr (std::same_as<T, std::int64_t>) {
        return put_little_endian(out, static_cast<std::uint64_t>(value));
    } else if constexpr (std::same_as<T, float>) {
        return put_little_endian(out, std::bit_cast<std::uint32_t>(value));
    } else if constexpr (std::same_as<T, double>) {
        return put_little_endian(out, std::bit_cast<std::uint64_t>(value));
    } else if constexpr (IsEnum<T>) {
        return put_little_endian(out, static_cast<std::uint32_t>(value));
    } else if constexpr (std::same_as<T, std::string>) {
        return put_text(out, value);
    } else if constexpr (std::same_as<T, ProtocolTag>) {
        return put_text(out, value.view());
    } else if constexpr (IsVector<T>::value) {
        out = put_little_endian(out, static_cast<std::uint64_t>(value.size()));
        for (const auto& element : value) {
            out = put(out, element);
        }
        return out;
    } else if constexpr (IsOptional<T>::value) {
        out = put_little_endian(out, static_cast<std::uint8_t>(value ? 1 : 0));
        return value ? put(out, *value) : out;
    } else if constexpr (IsOneOf<T>) {
        out = put_little_endian(out, static_cast<std::uint32_t>(value.index()));
        return put_alternative(out, value,
                               std::make_index_sequence<std::variant_size_v<typename T::Value>>{});
    } else {
        std::apply([&](const auto&... f) { ((out = put(out, value.*(f.member))), ...); },
                   Record<T>::fields);
        return out;
    }
}

// A record's last field, when it is a OneOf (the requests' and events'
// kinds), is resolved once for both the size and the writing: each
// alternative gets a straight line that adds up the record's size, checks
// the room once and writes every field unchecked.
template <class T>
constexpr std::size_t field_count =
    std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::fields)>>;

template <class T>
using LastField = Member<decltype(std::declval<const T&>().*
                                  (std::get<field_count<T> - 1>(Record<T>::fields).member))>;

template <class T, std::size_t K>
using FieldType =
    Member<decltype(std::declval<const T&>().*(std::get<K>(Record<T>::fields).member))>;

// The fewest bytes fields From and after of T take on the wire.
template <class T, std::size_t From>
constexpr std::size_t min_size_from() {
    return []<std::size_t... K>(std::index_sequence<K...>) {
        return (std::size_t{0} + ... + min_wire_size<FieldType<T, From + K>>());
    }
    (std::make_index_sequence<field_count<T> - From>{});
}

// In libstdc++ a text's storage always holds at least 16 bytes from data():
// the inline buffer of a short text is 16 bytes, and a text only moves to
// the heap when it outgrows it.
#if defined(__GLIBCXX__)
constexpr bool texts_hold_16_bytes = true;
#else
constexpr bool texts_hold_16_bytes = false;
#endif

// A text with at least `Following` bytes of the record written after it. A
// text of up to 16 bytes then goes in one move of 16, with no test of its
// length: the bytes it writes past the text are inside the room already
// checked and are written over by the fields after it, so what ends up in
// the buffer is exactly the record.
template <std::size_t Following>
Out put_text_followed(Out out, const std::string& text) {
    if constexpr (texts_hold_16_bytes && Following >= 16) {
        const std::size_t size = text.size();
        if (size <= 16) {
            out = put_little_endian(out, static_cast<std::uint64_t>(size));
            copy_word<Bytes16>(out, text.data());
            return out + size;
        }
    }
    return put_text(out, text);
}

// Field K of a record, with at least `Following` bytes written after the
// record itself.
template <class T, std::size_t K, std::size_t Following>
Out put_field(Out out, const T& record) {
    const auto& member = record.*(std::get<K>(Record<T>::fields).member);
    if constexpr (std::same_as<Member<decltype(member)>, std::string>) {
        return put_text_followed<Following + min_size_from<T, K + 1>()>(out, member);
    } else {
        return put(out, member);
    }
}

template <class A, std::size_t... K>
Out put_fields(Out out, const A& record, std::index_sequence<K...>) {
    ((out = put_field<A, K, 0>(out, record)), ...);
    return out;
}

template <class T>
constexpr bool ends_in_one_of() {
    if constexpr (field_count<T> == 0) {
        return false;
    } else {
        return IsOneOf<LastField<T>>;
    }
}

void check_room(std::span<std::uint8_t> out, std::size_t size) {
    if (out.size() < size) [[unlikely]] {
        too_small();
    }
}

template <class T>
decltype(auto) last_field(const T& record) {
    return record.*(std::get<field_count<T> - 1>(Record<T>::fields).member);
}

// One alternative's straight line. Flattened, and reached through a table
// rather than inlined into one function with every other alternative, so it
// keeps to the registers it needs.
template <class T, std::size_t I, std::size_t... F>
[[gnu::flatten]] std::size_t encode_alternative_into(const T& record, std::span<std::uint8_t> out,
                                                     std::index_sequence<F...>) {
    constexpr auto& fields = Record<T>::fields;
    const auto* held = std::get_if<I>(&last_field(record).value);
    if (held == nullptr) {
        // The table is indexed by the alternative held.
        __builtin_unreachable();
    }
    const auto& alternative = *held;
    const std::size_t size =
        (std::size_t{4} + ... + size_of(record.*(std::get<F>(fields).member))) +
        size_of(alternative);
    check_room(out, size);
    // The kind counts as its index in the record's own fewest bytes; the
    // alternative's fields come after that.
    using Alternative = Member<decltype(alternative)>;
    constexpr std::size_t after_kind = min_wire_size<Alternative>();
    Out at = out.data();
    ((at = put_field<T, F, after_kind>(at, record)), ...);
    at = put_little_endian(at, static_cast<std::uint32_t>(I));
    if constexpr (IsRecord<Alternative>) {
        at = put_fields(at, alternative, std::make_index_sequence<field_count<Alternative>>{});
    } else {
        at = put(at, alternative);
    }
    assert(at == out.data() + size);
    return size;
}

template <class T, std::size_t I>
std::size_t encode_alternative_into(const T& record, std::span<std::uint8_t> out) {
    return encode_alternative_into<T, I>(record, out,
                                         std::make_index_sequence<field_count<T> - 1>{});
}

// A OneOf left without a value (only by a throwing assignment) is written as
// the walk writes it.
template <class T>
[[gnu::noinline]] [[gnu::cold]] std::size_t encode_walking_into(const T& record,
                                                                std::span<std::uint8_t> out) {
    const std::size_t size = size_of(record);
    check_room(out, size);
    static_cast<void>(put(out.data(), record));
    return size;
}

template <class T, std::size_t... I>
std::size_t encode_one_of_into(const T& record, std::span<std::uint8_t> out,
                               std::index_sequence<I...>) {
    using Fn = std::size_t (*)(const T&, std::span<std::uint8_t>);
    static constexpr Fn table[] = {&encode_alternative_into<T, I>...};
    const std::size_t index = last_field(record).value.index();
    if (index >= sizeof...(I)) [[unlikely]] {
        return encode_walking_into(record, out);
    }
    return table[index](record, out);
}

// ---- reading -------------------------------------------------------------

using Status = std::expected<void, DecodeError>;

Status unexpected_end() {
    return std::unexpected(DecodeError{});
}

class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}

    [[nodiscard]] std::size_t left() const { return in_.size() - pos_; }

    template <class U>
    Status little_endian(U& value) {
        if (left() < sizeof(U)) {
            return unexpected_end();
        }
        std::memcpy(&value, in_.data() + pos_, sizeof(U));
        pos_ += sizeof(U);
        if constexpr (std::endian::native == std::endian::big) {
            value = std::byteswap(value);
        }
        return {};
    }

    // The next `size` bytes; the caller has checked that they are there.
    std::span<const std::uint8_t> take(std::size_t size) {
        auto bytes = in_.subspan(pos_, size);
        pos_ += size;
        return bytes;
    }

  private:
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
};

template <class E>
Status check_index(std::uint32_t index, std::size_t count, std::string_view name) {
    if (index >= count) {
        return std::unexpected(DecodeError{.kind = DecodeError::Kind::InvalidVariantIndex,
                                           .value = index,
                                           .type_name = name,
                                           .highest_index = static_cast<std::uint32_t>(count - 1)});
    }
    return {};
}

// Reads a u64 count and checks that `count` elements of at least
// `min_element` bytes each can still follow.
Status get_count(Reader& r, std::uint64_t& count, std::size_t min_element) {
    if (auto st = r.little_endian(count); !st) {
        return st;
    }
    if (count > r.left() / min_element) {
        return unexpected_end();
    }
    return {};
}

// A text's bytes, still in the input. Our protocol tag, which nearly every
// message carries, is known to be valid UTF-8.
Status get_text(Reader& r, std::string_view& text) {
    std::uint64_t length = 0;
    if (auto st = get_count(r, length, 1); !st) {
        return st;
    }
    auto bytes = r.take(static_cast<std::size_t>(length));
    text = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text != protocol_tag && !base::is_valid_utf8(text)) {
        return std::unexpected(DecodeError{.kind = DecodeError::Kind::InvalidUtf8});
    }
    return {};
}

template <class T>
Status get(Reader& r, T& out);

template <class K, std::size_t I>
Status get_alternative(Reader& r, K& out) {
    auto& alternative = out.value.template emplace<I>();
    return get(r, alternative);
}

template <class K, std::size_t... I>
Status get_one_of(Reader& r, K& out, std::uint32_t index, std::index_sequence<I...>) {
    using Fn = Status (*)(Reader&, K&);
    static constexpr Fn table[] = {&get_alternative<K, I>...};
    return table[index](r, out);
}

// At most this much room is reserved for a list before its elements decode.
constexpr std::size_t max_list_reservation = std::size_t{1024} * 1024;

template <class T>
Status get(Reader& r, T& out) {
    if constexpr (std::same_as<T, bool>) {
        std::uint8_t byte = 0;
        if (auto st = r.little_endian(byte); !st) {
            return st;
        }
        if (byte > 1) {
            return std::unexpected(
                DecodeError{.kind = DecodeError::Kind::InvalidBool, .value = byte});
        }
        out = byte == 1;
        return {};
    } else if constexpr (std::same_as<T, std::uint32_t> || std::same_as<T, std::uint64_t>) {
        return r.little_endian(out);
    } else if constexpr (std::same_as<T, std::int64_t>) {
        std::uint64_t bits = 0;
        auto st = r.little_endian(bits);
        out = static_cast<std::int64_t>(bits);
        return st;
    } else if constexpr (std::same_as<T, float>) {
        std::uint32_t bits = 0;
        auto st = r.little_endian(bits);
        out = std::bit_cast<float>(bits);
        return st;
    } else if constexpr (std::same_as<T, double>) {
        std::uint64_t bits = 0;
        auto st = r.little_endian(bits);
        out = std::bit_cast<double>(bits);
        return st;
    } else if constexpr (IsEnum<T>) {
        std::uint32_t index = 0;
        if (auto st = r.little_endian(index); !st) {
            return st;
        }
        if (auto st = check_index<T>(index, Enum<T>::variants.size(), Enum<T>::name); !st) {
            return st;
        }
        out = static_cast<T>(index);
        return {};
    } else if constexpr (std::same_as<T, std::string> || std::same_as<T, ProtocolTag>) {
        std::string_view text;
        if (auto st = get_text(r, text); !st) {
            return st;
        }
        if constexpr (std::same_as<T, std::string>) {
            out.assign(text);
        } else {
            out = ProtocolTag(text);
        }
        return {};
    } else if constexpr (IsVector<T>::value) {
        using Element = typename T::value_type;
        std::uint64_t count = 0;
        if (auto st = get_count(r, count, min_wire_size<Element>()); !st) {
            return st;
        }
        out.clear();
        out.reserve(std::min<std::size_t>(static_cast<std::size_t>(count),
                                          max_list_reservation / sizeof(Element)));
        for (std::uint64_t i = 0; i < count; ++i) {
            Element element{};
            if (auto st = get(r, element); !st) {
                return st;
            }
            out.push_back(std::move(element));
        }
        return {};
    } else if constexpr (IsOptional<T>::value) {
        std::uint8_t marker = 0;
        if (auto st = r.little_endian(marker); !st) {
            return st;
        }
        if (marker > 1) {
            return std::unexpected(
                DecodeError{.kind = DecodeError::Kind::InvalidTag, .value = marker});
        }
        if (marker == 0) {
            out.reset();
            return {};
        }
        return get(r, out.emplace());
    } else if constexpr (IsOneOf<T>) {
        constexpr std::size_t count = std::variant_size_v<typename T::Value>;
        std::uint32_t index = 0;
        if (auto st = r.little_endian(index); !st) {
            return st;
        }
        if (auto st = check_index<T>(index, count, OneOfName<T>::name); !st) {
            return st;
        }
        return get_one_of(r, out, index, std::make_index_sequence<count>{});
    } else {
        Status st;
        std::apply(
            [&](const auto&... f) { static_cast<void>((... && (st = get(r, out.*(f.member))))); },
            Record<T>::fields);
        return st;
    }
}

template <class T>
Bytes encode_record(const T& record) {
    Bytes out(size_of(record));
    [[maybe_unused]] const Out written = put(out.data(), record);
    assert(written == out.data() + out.size());
    return out;
}

template <class T>
std::size_t encode_record_into(const T& record, std::span<std::uint8_t> out) {
    if constexpr (ends_in_one_of<T>()) {
        return encode_one_of_into(
            record, out,
            std::make_index_sequence<std::variant_size_v<typename LastField<T>::Value>>{});
    } else {
        const std::size_t size = size_of(record);
        check_room(out, size);
        static_cast<void>(put(out.data(), record));
        return size;
    }
}

template <class T>
std::expected<T, DecodeError> decode_record(std::span<const std::uint8_t> payload) {
    Reader r(payload);
    T record;
    if (auto st = get(r, record); !st) {
        return std::unexpected(st.error());
    }
    return record;
}

}  // namespace

std::string DecodeError::display() const {
    switch (kind) {
        case Kind::UnexpectedEnd:
            return "unexpected end of input";
        case Kind::InvalidVariantIndex:
            return fmt::format("invalid variant index {} for {} (expected 0..={})", value,
                               type_name, highest_index);
        case Kind::InvalidBool:
            return fmt::format("invalid bool encoding {}", value);
        case Kind::InvalidTag:
            return fmt::format("invalid tag encoding {}", value);
        case Kind::InvalidUtf8:
            return "invalid UTF-8 in text";
    }
    return "unexpected end of input";
}

std::size_t encoded_size(const Request& request) {
    return size_of(request);
}
std::size_t encoded_size(const Event& event) {
    return size_of(event);
}

Bytes encode(const Request& request) {
    return encode_record(request);
}
Bytes encode(const Event& event) {
    return encode_record(event);
}

std::size_t encode_into(const Request& request, std::span<std::uint8_t> out) {
    return encode_record_into(request, out);
}
std::size_t encode_into(const Event& event, std::span<std::uint8_t> out) {
    return encode_record_into(event, out);
}

std::expected<Request, DecodeError> decode_request(std::span<const std::uint8_t> payload) {
    return decode_record<Request>(payload);
}
std::expected<Event, DecodeError> decode_event(std::span<const std::uint8_t> payload) {
    return decode_record<Event>(payload);
}
std::expected<void, DecodeError> decode_event_into(std::span<const std::uint8_t> payload,
                                                   Event& out) {
    Reader r(payload);
    return get(r, out);
}

Event Event::for_request(const Request& request, EventKind kind) {
    return Event{.protocol = protocol_tag,
                 .request_id = request.request_id,
                 .job_id = request.job_id,
                 .revision = request.revision,
                 .kind = std::move(kind)};
}

}  // namespace velmora::studio
