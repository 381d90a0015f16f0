#pragma once

// The note reading of the MusicXML import: the events of the played-out
// document, one at a time, into a score.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/im_export/meter_readings.hpp"
#include "velmora/im_export/musicxml/channel_map.hpp"
#include "velmora/im_export/musicxml/import.hpp"
#include "velmora/im_export/musicxml/playback_plan.hpp"
#include "velmora/im_export/musicxml/xml_note.hpp"
#include "velmora/im_export/musicxml/xml_reader.hpp"
#include "velmora/score/document.hpp"

namespace velmora::im_export::musicxml {

// The unit all durations are counted in once a `divisions` element was read:
// the least common multiple of the values, or the largest value when the
// multiple passes 65,536; none without values.
std::optional<std::uint32_t> common_divisions(std::span<const std::uint32_t> values);

class NoteReader {
  public:
    // `unit`: `common_divisions` of the document's values.
    NoteReader(std::span<const PlanEntry> plan, std::optional<std::uint32_t> unit);

    void feed(const XmlEvent& event);
    // The end of the document: positions rescaled to 480 per quarter note,
    // notes collapsed by the rescale fitted again, the tempo map set.
    MusicXmlImport finish();

  private:
    void open_tag(const XmlEvent& event);
    void close_tag(std::string_view name);
    void text(std::string_view text);
    void complete_note();
    void warn_once(std::string_view name);
    // A duration in the document's current divisions, in reading ticks.
    std::uint32_t scaled(std::uint32_t duration) const;
    void advance_to(std::uint32_t tick);
    void place_notes();
    void rescale();
    // A tick in reading ticks at 480 per quarter note.
    std::uint32_t to_480(std::uint32_t tick) const;

    std::span<const PlanEntry> plan_;
    std::optional<std::uint32_t> unit_;
    // What a placed note receives beyond its span, key and channel.
    struct NoteMarks {
        std::optional<std::string> lyric;
        std::optional<score::SlurEdge> slur;
        bool breath = false;
        bool accent = false;
        bool staccato = false;
        std::optional<std::string> dynamic;
    };

    score::ScoreDocument document_;
    // The notes to place, in reading order, placed at once at the end.
    std::vector<score::NoteToAdd> additions_;
    std::vector<NoteMarks> marks_;
    std::vector<IoWarning> warnings_;
    std::set<std::string, std::less<>> warned_;
    ChannelMap channels_;
    std::vector<language::TempoPoint> tempo_;
    MeterReadings meters_;
    std::uint64_t parts_ = 0;  // the parts opened
    // The first part's first measure when it is marked implicit (a pickup),
    // from its start; then its length in reading ticks.
    std::optional<std::uint32_t> pickup_start_;
    std::uint32_t pickup_ = 0;

    std::uint32_t tick_ = 0;
    std::uint32_t furthest_ = 0;  // the furthest tick of the measure
    std::uint32_t last_start_ = 0;
    std::uint64_t measure_counter_ = 0;
    std::uint32_t pass_ = 1;
    std::uint32_t divisions_ = 480;
    bool divisions_read_ = false;
    std::string_view current_;  // the element opened last

    std::optional<XmlNote> note_;
    bool grace_ = false;
    std::uint32_t lyrics_ = 0;  // lyric elements opened in the note
    bool in_lyric_ = false;
    bool in_backup_ = false;
    bool in_forward_ = false;
    std::optional<std::uint32_t> backup_;
    std::optional<std::uint32_t> forward_;
};

}  // namespace velmora::im_export::musicxml
