/*
 * Translates between score documents and the JSON that plugins exchange. One half builds the
 * contexts sent to the import and export hooks; the other reads answers back as a document, output
 * bytes or warnings. Reading is lenient: unusable note fields fall back to defaults and empty
 * tracks are skipped, while a tracks member that is not an array, or a byte array with an unusable
 * element, fails the whole answer.
 */
#include "velmora/im_export/plugin_call/plugin_io_wire.hpp"

#include <fmt/format.h>

#include <limits>
#include <map>
#include <string>
#include <utility>

#include "velmora/base/unicode.hpp"
#include "velmora/json/write.hpp"

namespace velmora::im_export::plugin_call {

namespace {

constexpr std::uint32_t kTickMax = std::numeric_limits<std::uint32_t>::max();

// A non-negative integer's low bits, or nullopt for any other value.
std::optional<std::uint64_t> non_negative(const json::Value* value) {
    return value != nullptr ? value->as_u64() : std::nullopt;
}

// The first of two keys that is present, without falling back on an
// unusable value.
const json::Value* first_present(const json::Value& object, std::string_view key,
                                 std::string_view alternative) {
    const json::Value* value = object.find(key);
    return value != nullptr ? value : object.find(alternative);
}

bool is_non_empty_object(const json::Value& value) {
    if (const json::Object* object = value.as_object()) {
        return !object->empty();
    }
    if (const json::OrderedObject* object = value.as_ordered_object()) {
        return !object->empty();
    }
    return false;
}

// Positions 0 to 14 map to the same channel, 15 to 255 all share channel 15, and 256 upwards go to
// channel 0. So track 20 lands on channel 15 and track 300 on channel 0.
score::MidiChannel channel_at(std::size_t position) {
    if (position < 15) {
        return score::MidiChannel{static_cast<std::uint8_t>(position)};
    }
    return score::MidiChannel{static_cast<std::uint8_t>(position < 256 ? 15 : 0)};
}

void add_note(score::ScoreDocument& document, score::MidiChannel channel,
              const json::Value& element) {
    // An element that is no object, or an empty one, still yields a note: pitch 60 from tick 0 to
    // 480.
    if (!is_non_empty_object(element)) {
        document.add_note_on_channel(0, 480, 60, channel);
        return;
    }
    // Presence decides, not usability: with pitch "C4" and midi 64, pitch is chosen, proves
    // unusable, and the note gets the default 60.
    const auto key = non_negative(first_present(element, "pitch", "midi"));
    const auto start = non_negative(first_present(element, "startTick", "start"));
    const std::uint32_t start_tick = static_cast<std::uint32_t>(start.value_or(0));
    std::uint32_t end_tick = 0;
    // A usable endTick wins over any duration. When it is absent or unusable the end is worked out
    // from the duration, or from 480 ticks if that is unusable too.
    if (const auto end = non_negative(element.find("endTick"))) {
        end_tick = static_cast<std::uint32_t>(*end);
    } else {
        const auto duration = non_negative(first_present(element, "durationTick", "duration"));
        const std::uint32_t length = duration ? static_cast<std::uint32_t>(*duration) : 480;
        // Saturates instead of wrapping. With start 4294967000 only 295 ticks remain, so a length
        // of 480 ends at 4294967295. Comparing against the remaining room keeps the test itself
        // from overflowing.
        end_tick = length > kTickMax - start_tick ? kTickMax : start_tick + length;
    }
    const std::optional<score::NoteId> added = document.add_note_on_channel(
        start_tick, end_tick, key ? static_cast<std::uint8_t>(*key) : 60, channel);
    const json::Value* lyric = element.find("lyric");
    // The document may decline the note, and then there is no id to attach a lyric to.
    if (added && lyric != nullptr && lyric->is_string()) {
        document.note(*added)->lyric = *lyric->as_string();
    }
}

}  // namespace

json::Value import_context(const PluginIoFormat& format, std::span<const std::uint8_t> input) {
    // The plugin sees a made-up name, built from the format's first extension, or import.bin when
    // the format lists none.
    const std::string filename =
        "import." + (format.extensions.empty() ? std::string("bin") : format.extensions.front());
    // Stands for the raw input, which run_plugin_hook loads into the guest as buffer 1. The
    // numbers must agree.
    const json::Value reference(json::Object{{"_id", 1}, {"_ref", "Uint8Array"}});
    // The content text is a lossy decoding, in which invalid UTF-8 is replaced, so binary formats
    // have to read file.bytes instead.
    return json::Value(json::Object{
        {"content", base::lossy_utf8(std::string_view(reinterpret_cast<const char*>(input.data()),
                                                      input.size()))},
        {"file", json::Value(json::Object{{"bytes", reference}, {"name", filename}})},
        {"filename", filename},
        {"format", format.id},
    });
}

json::Array score_to_plugin_tracks(const score::ScoreDocument& document) {
    // The ordered map makes tracks come out by ascending channel, while notes keep their document
    // order within each one.
    std::map<std::uint8_t, json::Array> by_channel;
    for (const score::Note& note : document.notes) {
        // A reversed note would wrap in unsigned arithmetic: start 960 and end 480 gives 0 here,
        // though endTick is still written as 480.
        const std::uint32_t duration =
            note.end_tick < note.start_tick ? 0 : note.end_tick - note.start_tick;
        json::Object entry;
        entry.emplace("durationTick", duration);
        entry.emplace("endTick", note.end_tick);
        // Written as null first so that the key is present on each note, with or without a lyric.
        entry.emplace("lyric", nullptr);
        if (note.lyric) {
            entry.insert_or_assign("lyric", *note.lyric);
        }
        entry.emplace("midi", note.midi);
        entry.emplace("pitch", note.midi);
        entry.emplace("startTick", note.start_tick);
        by_channel[note.channel.value].emplace_back(std::move(entry));
    }
    json::Array tracks;
    // An empty score still produces one track without notes; export_context relies on this when it
    // takes the first track.
    if (by_channel.empty()) {
        tracks.push_back(json::Value(
            json::Object{{"channel", 0}, {"name", "Voice 1"}, {"notes", json::Array{}}}));
        return tracks;
    }
    for (auto& [channel, notes] : by_channel) {
        // A channel beyond the cast list borrows the first cast, and an empty list gives an empty
        // id. With two casts, channel 3 uses cast 0.
        const std::string cast_id = channel < document.casts.size()
                                        ? document.casts[channel].cast_id
                                    : document.casts.empty() ? std::string()
                                                             : document.casts.front().cast_id;
        // Filled in place, as each note's entry is: GCC 12 at -O3 warns
        // falsely on the moved temporaries of an initialiser list.
        json::Object track;
        track.emplace("castId", cast_id);
        track.emplace("channel", channel);
        track.emplace("name", fmt::format("Voice {}", static_cast<unsigned>(channel) + 1));
        track.emplace("notes", std::move(notes));
        tracks.emplace_back(std::move(track));
    }
    return tracks;
}

json::Value export_context(const PluginIoFormat& format, const score::ScoreDocument& document) {
    json::Array tracks = score_to_plugin_tracks(document);
    // Copied before the array is moved into the result below, since track and tracks both carry
    // the first track.
    json::Value first = tracks.front();
    return json::Value(json::Object{
        {"format", format.id}, {"track", std::move(first)}, {"tracks", std::move(tracks)}});
}

std::vector<IoWarning> answer_warnings(const json::Value& answer) {
    std::vector<IoWarning> warnings;
    const json::Value* diagnostics = answer.find("diagnostics");
    if (diagnostics == nullptr || !diagnostics->is_array()) {
        return warnings;
    }
    // Each entry yields a warning even when its fields are unusable, with "plugin" and "plugin
    // diagnostic" filling the gaps.
    for (const json::Value& entry : *diagnostics->as_array()) {
        const json::Value* code = entry.find("code");
        const json::Value* message = entry.find("message");
        warnings.push_back(
            IoWarning{code != nullptr && code->is_string() ? *code->as_string() : "plugin",
                      message != nullptr && message->is_string() ? *message->as_string()
                                                                 : "plugin diagnostic"});
    }
    return warnings;
}

std::expected<score::ScoreDocument, IoError> document_from_answer(const json::Value& answer) {
    // Backs the answer forms without a tracks array: a lone track is placed in it, and with
    // neither member it stays empty and gives an empty document. When both are present, tracks
    // wins.
    json::Array single;
    const json::Array* tracks = &single;
    if (const json::Value* many = answer.find("tracks")) {
        // Null when tracks is not an array, which the check below turns into an error rather than
        // falling back on track.
        tracks = many->as_array();
    } else if (const json::Value* one = answer.find("track")) {
        single.push_back(*one);
    }
    if (tracks == nullptr) {
        return std::unexpected(
            IoError::failed("Missing or invalid 'tracks' array in plugin response"));
    }
    score::ScoreDocument document;
    for (std::size_t position = 0; position < tracks->size(); ++position) {
        const json::Value& track = (*tracks)[position];
        if (!is_non_empty_object(track)) {
            // A skipped track still uses up its position, so in [{}, {"notes": [...]}] the notes
            // land on channel 1, not 0.
            continue;
        }
        const score::MidiChannel channel = channel_at(position);
        const json::Value* cast_id = track.find("castId");
        if (cast_id != nullptr && cast_id->is_string()) {
            document.cast_mut(channel).cast_id = *cast_id->as_string();
        }
        const json::Value* notes = track.find("notes");
        if (notes != nullptr && notes->is_array()) {
            for (const json::Value& element : *notes->as_array()) {
                add_note(document, channel, element);
            }
        }
    }
    return document;
}

// Accepts several answer shapes, tried in order: a bare string, a content string, a bytes array, a
// bare array, and finally the whole answer written out as JSON. Text is emitted as its stored
// bytes without conversion.
std::expected<std::vector<std::uint8_t>, IoError> export_bytes(const json::Value& answer) {
    const auto text_bytes = [](const std::string& text) {
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    if (const std::string* text = answer.as_string()) {
        return text_bytes(*text);
    }
    const json::Value* content = answer.find("content");
    if (content != nullptr && content->is_string()) {
        return text_bytes(*content->as_string());
    }
    const json::Value* bytes = answer.find("bytes");
    // By this point run_plugin_hook has replaced buffer references with number arrays, so a plugin
    // may return bytes as a reference or as plain numbers.
    const json::Array* elements =
        bytes != nullptr && bytes->is_array() ? bytes->as_array() : answer.as_array();
    if (elements == nullptr) {
        return text_bytes(json::to_pretty(answer));
    }
    std::vector<std::uint8_t> out;
    out.reserve(elements->size());
    for (const json::Value& element : *elements) {
        const std::optional<std::uint64_t> value = element.as_u64();
        if (!value) {
            return std::unexpected(IoError::failed("export bytes array must contain numbers"));
        }
        // An integer too large for a byte becomes 0 rather than being truncated: 255 stays 255,
        // while 257 gives 0, not 1.
        out.push_back(*value < 256 ? static_cast<std::uint8_t>(*value) : 0);
    }
    return out;
}

}  // namespace velmora::im_export::plugin_call
