// libFuzzer target for the MusicXML decoder, the XML pull reader and the
// import over them. Every input must end in events or an error; text events
// are never empty nor padded with XML white space; an import that succeeds
// must export a text that our reader reads to the end.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "velmora/im_export/musicxml/decode.hpp"
#include "velmora/im_export/musicxml/import.hpp"
#include "velmora/im_export/musicxml/xml_reader.hpp"
#include "velmora/surface/musicxml/score_to_musicxml.hpp"

namespace {

namespace musicxml = velmora::im_export::musicxml;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads every event; true when the document reads to its end.
bool read_all(std::string_view text) {
    musicxml::XmlReader reader(text);
    for (;;) {
        const auto next = reader.next();
        if (!next) {
            check(!next.error().display().empty());
            check(next.error().line >= 1 && next.error().column >= 1);
            return false;
        }
        if (!*next) {
            return true;
        }
        const musicxml::XmlEvent& event = **next;
        if (event.kind == musicxml::XmlEventKind::Text) {
            check(!event.text.empty());
            check(!is_space(event.text.front()) && !is_space(event.text.back()));
        } else {
            check(!event.name.empty());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto text = musicxml::decode_musicxml_text(bytes);
    if (text) {
        (void)read_all(*text);
    } else {
        check(!text.error().message.empty());
    }
    const auto imported = musicxml::import_musicxml(bytes);
    if (imported) {
        const std::string exported =
            velmora::surface::musicxml::score_to_musicxml(imported->document);
        check(read_all(exported));
    } else {
        check(!imported.error().message.empty());
    }
    return 0;
}
