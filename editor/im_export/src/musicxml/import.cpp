/*
 * Imports MusicXML in two passes over the same text. The first reads the navigation, from which a
 * plan of measures in playing order is made. The second reads the events again, stores the
 * measures of the current part and, at the part's end tag, replays them into the `NoteReader` in
 * plan order; events outside captured measures go to it directly. One budget of replayed events
 * covers all parts and limits how far repeats may expand the score.
 */
#include "velmora/im_export/musicxml/import.hpp"

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "note_reader.hpp"
#include "velmora/base/try.hpp"
#include "velmora/im_export/musicxml/decode.hpp"
#include "velmora/im_export/musicxml/playback_plan.hpp"
#include "velmora/im_export/musicxml/xml_reader.hpp"

namespace velmora::im_export::musicxml {

namespace {

// The measures of one part, held as parsed events. Names, attributes and
// most texts point into the document; resolved texts are kept here.
class CapturedMeasures {
  public:
    explicit CapturedMeasures(std::string_view document) : document_(document) {}

    // All four go together: stored events hold positions in `attributes_` and views into `texts_`,
    // and measures hold positions in `events_`.
    void clear() {
        events_.clear();
        attributes_.clear();
        texts_.clear();
        measures_.clear();
    }
    // A measure is the half-open range of `events_` from here to `end_measure`.
    void begin_measure() { begin_ = events_.size(); }
    void end_measure() { measures_.emplace_back(begin_, events_.size()); }
    std::size_t size() const { return measures_.size(); }

    void add(const XmlEvent& event) {
        // Attributes are noted by position and count, not by pointer, because `attributes_` may
        // move its storage as it grows.
        Stored stored{event.kind, event.name, attributes_.size(), event.attributes.size(), {}};
        attributes_.insert(attributes_.end(), event.attributes.begin(), event.attributes.end());
        stored.text = event.text;
        const bool in_document =
            event.text.data() >= document_.data() &&
            event.text.data() + event.text.size() <= document_.data() + document_.size();
        if (!event.text.empty() && !in_document) {
            // The view points into the stored copy. A deque keeps its elements in place when one
            // is added at the end; a vector could move them and leave earlier views dangling.
            stored.text = texts_.emplace_back(event.text);
        }
        events_.push_back(stored);
    }

    // Feeds the events of measure `index` again, while the budget lasts;
    // false when it ran out.
    bool replay(std::size_t index, std::size_t& budget,
                const std::function<void(const XmlEvent&)>& feed) const {
        // `index` must be below `size()`; the importer checks this before it calls.
        const auto [begin, end] = measures_[index];
        for (std::size_t i = begin; i < end; ++i) {
            // The budget belongs to the caller and carries over between calls. A measure that uses
            // up exactly the last of it still counts as replayed.
            if (budget == 0) {
                return false;
            }
            --budget;
            const Stored& s = events_[i];
            feed(XmlEvent{s.kind, s.name,
                          std::span<const RawAttribute>(attributes_)
                              .subspan(s.first_attribute, s.attribute_count),
                          s.text});
        }
        return true;
    }

  private:
    struct Stored {
        XmlEventKind kind;
        std::string_view name;
        std::size_t first_attribute;
        std::size_t attribute_count;
        std::string_view text;
    };

    std::string_view document_;
    std::vector<Stored> events_;
    std::vector<RawAttribute> attributes_;
    std::deque<std::string> texts_;
    std::vector<std::pair<std::size_t, std::size_t>> measures_;
    std::size_t begin_ = 0;
};

IoError reader_error(const XmlError& error) {
    return IoError::failed(error.display());
}

}  // namespace

std::expected<MusicXmlImport, IoError> import_musicxml(std::span<const std::uint8_t> bytes) {
    // `captured` keeps views into this string, so it has to outlive the import loop.
    VELMORA_TRY(const std::string text, decode_musicxml_text(bytes));
    VELMORA_TRY(const NavigationReading navigation, read_navigation(text));
    VELMORA_TRY(const std::vector<PlanEntry> plan, playback_plan(navigation.measures));

    // Each part's measures are captured as they come and fed to the note
    // reader in plan order at the part's end; everything else is fed as it
    // comes.
    NoteReader notes(plan, common_divisions(navigation.divisions));
    const std::function<void(const XmlEvent&)> feed = [&](const XmlEvent& e) { notes.feed(e); };
    CapturedMeasures captured(text);
    std::size_t budget = kMaxReplayedEvents;
    bool in_part = false;
    std::size_t depth = 0;  // inside a captured measure
    XmlReader reader(text);
    for (;;) {
        auto next = reader.next();
        if (!next) {
            return std::unexpected(reader_error(next.error()));
        }
        if (!*next) {
            break;
        }
        const XmlEvent& event = **next;
        // Inside a measure everything is stored and nothing is fed yet. The depth counts open
        // tags: `measure` makes it 1, a `note` in it 2, and the end tags bring it back to 0, which
        // closes the measure. Empty-element tags leave it alone.
        if (depth > 0) {
            captured.add(event);
            if (event.kind == XmlEventKind::StartTag) {
                ++depth;
            } else if (event.kind == XmlEventKind::EndTag && --depth == 0) {
                captured.end_measure();
            }
            continue;
        }
        const bool tag = event.kind != XmlEventKind::Text;
        if (tag && event.name == "measure" && in_part && event.kind != XmlEventKind::EndTag) {
            captured.begin_measure();
            if (event.kind == XmlEventKind::StartTag) {
                captured.add(event);
                depth = 1;
            } else {
                // An empty-element measure is kept as a start and an end tag.
                captured.add(XmlEvent{XmlEventKind::StartTag, event.name, event.attributes, {}});
                captured.add(XmlEvent{XmlEventKind::EndTag, event.name, {}, {}});
                captured.end_measure();
            }
            continue;
        }
        if (tag && event.name == "part" && event.kind == XmlEventKind::StartTag) {
            // Measure positions start again at 0 for each part, as the plan's entries count within
            // a part.
            captured.clear();
            in_part = true;
        } else if (tag && event.name == "part" && event.kind == XmlEventKind::EndTag && in_part) {
            // This runs before the part's end tag is fed, so the reader gets the measures while
            // the part is still open. A plan of 0, 1, 0, 2 feeds the first measure twice. A part
            // with fewer measures than the plan asks for fails the import instead of leaving a
            // gap.
            for (const PlanEntry& entry : plan) {
                if (entry.measure >= captured.size()) {
                    return std::unexpected(
                        IoError::failed("MusicXML navigation references a missing measure"));
                }
                if (!captured.replay(entry.measure, budget, feed)) {
                    // The figure in this message is written out by hand, so it has to change
                    // together with `kMaxReplayedEvents`.
                    return std::unexpected(
                        IoError::failed("MusicXML navigation expansion exceeded 5000000 events"));
                }
            }
            in_part = false;
        }
        notes.feed(event);
    }
    return notes.finish();
}

}  // namespace velmora::im_export::musicxml
