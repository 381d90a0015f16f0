/*
 * Unfolds the repeats, volta endings and jumps of a score into the measures in the order they
 * sound, each with its pass number. One scan over the XML events collects the navigation marks of
 * the first part's measures and the divisions of the whole document. The marks are then turned
 * into tables by measure index and by name, and a walk with a movable index follows them. Plan
 * entries refer to measures by their index in that scan.
 */
#include "velmora/im_export/musicxml/playback_plan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "velmora/base/try.hpp"
#include "velmora/im_export/musicxml/number_text.hpp"
#include "velmora/im_export/musicxml/xml_reader.hpp"

namespace velmora::im_export::musicxml {

namespace {

using Numbers = std::optional<std::vector<std::uint32_t>>;

// Gives each measure the ending numbers that hold in it. A start sets them and a stop clears them
// only after its own measure, so a start of "1" in measure 2 with a stop in measure 3 covers 2 and
// 3 but not 4.
std::vector<Numbers> endings_in_force(std::span<const NavigationMeasure> measures) {
    std::vector<Numbers> in_force;
    in_force.reserve(measures.size());
    Numbers current;
    for (const NavigationMeasure& m : measures) {
        bool stops = false;
        for (const Ending& ending : m.endings) {
            if (ending.start) {
                current = ending.numbers;
            } else {
                stops = true;
            }
        }
        in_force.push_back(current);
        if (stops) {
            current.reset();
        }
    }
    return in_force;
}

// Whether each measure with numbers in force lies in the last ending of its
// volta group: a maximal run of measures with numbers in force, whose last
// measure's numbers name the last ending.
std::vector<bool> in_last_ending(const std::vector<Numbers>& in_force) {
    std::vector<bool> last(in_force.size(), false);
    std::size_t i = 0;
    while (i < in_force.size()) {
        if (!in_force[i]) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end + 1 < in_force.size() && in_force[end + 1]) {
            ++end;
        }
        for (std::size_t k = i; k <= end; ++k) {
            // Endings {1}, {1}, {2} in a row give false, false, true: the comparison is by
            // numbers, so a last ending of several measures is marked in full.
            last[k] = in_force[k] == in_force[end];
        }
        i = end + 1;
    }
    return last;
}

std::map<std::string, std::size_t, std::less<>> name_table(
    std::span<const NavigationMeasure> measures,
    std::optional<std::string> NavigationMeasure::*field) {
    std::map<std::string, std::size_t, std::less<>> table;
    for (std::size_t i = 0; i < measures.size(); ++i) {
        if (const std::optional<std::string>& name = measures[i].*field) {
            table[*name] = i;  // a name used twice keeps the later measure
        }
    }
    return table;
}

}  // namespace

std::expected<NavigationReading, IoError> read_navigation(std::string_view text) {
    NavigationReading reading;
    XmlReader reader(text);
    bool root = true;
    std::size_t parts = 0;
    bool in_first_part = false;
    bool in_measure = false;
    bool in_note = false;
    std::string_view current;  // the element opened last
    for (;;) {
        auto next = reader.next();
        if (!next) {
            return std::unexpected(IoError::failed(next.error().display()));
        }
        if (!*next) {
            return reading;
        }
        const XmlEvent& event = **next;
        if (event.kind == XmlEventKind::Text) {
            if (current == "divisions" && !in_note) {
                if (const std::optional<std::uint32_t> value = parse_u32(event.text)) {
                    // Zero counts as 1, so that the list holds only positive values.
                    reading.divisions.push_back(std::max<std::uint32_t>(*value, 1));
                }
            }
            continue;
        }
        const bool opens = event.kind != XmlEventKind::EndTag;
        if (opens && root) {
            root = false;
            if (event.name == "score-timewise") {
                return std::unexpected(
                    IoError::failed("MusicXML timewise scores are not supported"));
            }
        }
        if (event.kind == XmlEventKind::StartTag) {
            current = event.name;
        }
        if (event.name == "part") {
            if (opens) {
                // An empty part element counts as the first part too, so the measures of a later
                // part are not taken in its place.
                in_first_part = parts == 0 && event.kind == XmlEventKind::StartTag;
                ++parts;
            } else {
                in_first_part = false;
            }
        } else if (event.name == "note") {
            in_note = event.kind == XmlEventKind::StartTag;
        } else if (event.name == "measure") {
            if (opens && in_first_part) {
                // An empty measure element still gets an entry, which keeps the indices in step
                // with the document; it has no children, so `in_measure` is set to false.
                reading.measures.emplace_back();
                in_measure = event.kind == XmlEventKind::StartTag;
            } else if (!opens) {
                in_measure = false;
            }
        } else if (opens && in_measure) {
            NavigationMeasure& measure = reading.measures.back();
            if (event.name == "sound") {
                measure.apply_sound(event.attributes);
            } else if (event.name == "ending") {
                measure.apply_ending(event.attributes);
            } else if (event.name == "repeat") {
                measure.apply_repeat(event.attributes);
            }
        }
    }
}

// Walks the measures with `i` and writes one entry for each measure that sounds. Two measures with
// a backward repeat of 2 on the second give (0,1), (1,1), (0,2), (1,2) as index and pass.
std::expected<std::vector<PlanEntry>, IoError> playback_plan(
    std::span<const NavigationMeasure> measures) {
    const std::vector<Numbers> in_force = endings_in_force(measures);
    const std::vector<bool> last_ending = in_last_ending(in_force);
    const auto segnos = name_table(measures, &NavigationMeasure::segno);
    const auto codas = name_table(measures, &NavigationMeasure::coda);

    std::vector<PlanEntry> plan;
    std::vector<std::uint32_t> played(measures.size(), 0);  // per backward repeat
    // Measures whose da capo or dal segno was followed: each is obeyed once, or the walk would
    // return from it for ever.
    std::set<std::size_t> taken;
    std::size_t i = 0;
    std::uint32_t pass = 1;
    std::size_t repeat_start = 0;
    bool jumped = false;

    // On to the next measure, not by a jump: outside jump mode the pass
    // returns to 1 after an exhausted repeat or at the end of the endings.
    const auto move_on = [&] {
        const NavigationMeasure& m = measures[i];
        const bool exhausted = m.backward_times && played[i] >= *m.backward_times;
        const bool endings_end = in_force[i] && (i + 1 >= measures.size() || !in_force[i + 1]);
        if (!jumped && (exhausted || endings_end)) {
            pass = 1;
        }
        ++i;
    };
    const auto jump_to = [](const auto& table, const std::string& name,
                            std::string_view kind) -> std::expected<std::size_t, IoError> {
        const auto found = table.find(name);
        if (found == table.end()) {
            return std::unexpected(
                IoError::failed(fmt::format("MusicXML {} `{}` was not found", kind, name)));
        }
        return found->second;
    };

    while (i < measures.size()) {
        // Steps that add no entry only move forward, so this limit also ends a walk that cycles,
        // such as one whose coda lies before the measure that jumps to it.
        if (plan.size() >= kMaxPlanEntries) {
            return std::unexpected(
                IoError::failed("MusicXML navigation expansion exceeded 100000 measures"));
        }
        const NavigationMeasure& m = measures[i];
        if (m.forward_repeat) {
            repeat_start = i;
        }
        if (const Numbers& numbers = in_force[i]) {
            // After a jump the pass no longer selects the ending; only the last one plays. Before
            // it, ending {1} is skipped on pass 2.
            const bool plays =
                jumped ? last_ending[i] : std::ranges::find(*numbers, pass) != numbers->end();
            if (!plays) {
                move_on();
                continue;
            }
        }
        plan.push_back(PlanEntry{i, pass});
        // Fine and to-coda count only after a jump; until then they are played over. The measure's
        // entry is already in the plan, so it sounds before the walk stops or leaves.
        if (jumped && m.fine) {
            break;
        }
        if (jumped && m.to_coda) {
            VELMORA_TRY(const std::size_t coda, jump_to(codas, *m.to_coda, "coda"));
            i = coda;
            continue;
        }
        // A jump goes before the measure's own backward repeat. With both jumps on one measure da
        // capo wins, as its entry in `taken` bars dal segno too.
        if (m.da_capo && !taken.contains(i)) {
            taken.insert(i);
            jumped = true;
            i = 0;
            continue;
        }
        if (m.dal_segno && !taken.contains(i)) {
            taken.insert(i);
            jumped = true;
            VELMORA_TRY(const std::size_t segno, jump_to(segnos, *m.dal_segno, "segno"));
            i = segno;
            continue;
        }
        if (m.backward_times) {
            // The count is not reset by a jump, so a repeat already used up is passed straight
            // through after a da capo.
            ++played[i];
            if (played[i] < *m.backward_times) {
                ++pass;
                i = repeat_start;
                continue;
            }
        }
        move_on();
    }
    return plan;
}

std::expected<std::vector<PlanEntry>, IoError> musicxml_playback_plan(std::string_view text) {
    VELMORA_TRY(const NavigationReading reading, read_navigation(text));
    return playback_plan(reading.measures);
}

}  // namespace velmora::im_export::musicxml
