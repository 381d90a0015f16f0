#pragma once

// Small MusicXML documents for the import tests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::im_export::musicxml::testing_documents {

// A partwise score around the given `part` elements' contents.
inline std::string partwise(const std::vector<std::string>& parts, std::string_view head = "") {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.1\">\n";
    text += head;
    text += "<part-list>";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += "<score-part id=\"P" + std::to_string(i + 1) +
                "\"><part-name>P</part-name></score-part>";
    }
    text += "</part-list>\n";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += "<part id=\"P" + std::to_string(i + 1) + "\">" + parts[i] + "</part>\n";
    }
    return text + "</score-partwise>\n";
}

inline std::string measure(std::string_view content) {
    return "<measure>" + std::string(content) + "</measure>";
}

// A pitched note: step, octave, duration, and anything more inside it.
inline std::string note(char step, int octave, int duration, std::string_view more = "") {
    return std::string("<note><pitch><step>") + step + "</step><octave>" + std::to_string(octave) +
           "</octave></pitch><duration>" + std::to_string(duration) + "</duration>" +
           std::string(more) + "</note>";
}

inline std::string rest(int duration) {
    return "<note><rest/><duration>" + std::to_string(duration) + "</duration></note>";
}

// A melody whose second note is tied over the bar line: C5 "la" a half,
// D5 "li" a half tied to a quarter, E5 "lo" a quarter, a half rest.
inline std::string tie_over_a_bar_line() {
    const auto sung = [](std::string_view text) {
        return "<lyric><syllabic>single</syllabic><text>" + std::string(text) + "</text></lyric>";
    };
    return partwise(
        {measure(note('C', 5, 960, sung("la")) +
                 note('D', 5, 960,
                      R"(<tie type="start"/><notations><tied type="start"/></notations>)" +
                          sung("li"))) +
         measure(
             note('D', 5, 480, R"(<tie type="stop"/><notations><tied type="stop"/></notations>)") +
             note('E', 5, 480, sung("lo")) + rest(960))});
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace velmora::im_export::musicxml::testing_documents
