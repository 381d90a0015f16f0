/*
 * Builds a new registry on each call, MIDI adapter first and MusicXML second, the base on which
 * plugin formats are registered and may replace them.
 */
#include <memory>

#include "velmora/im_export/io_registry.hpp"
#include "velmora/im_export/midi/adapter.hpp"
#include "velmora/im_export/musicxml/musicxml_adapter.hpp"

namespace velmora::im_export {

IoRegistry IoRegistry::with_builtins() {
    IoRegistry registry;
    registry.register_adapter(std::make_shared<const midi::MidiAdapter>());
    registry.register_adapter(std::make_shared<const musicxml::MusicXmlAdapter>());
    return registry;
}

}  // namespace velmora::im_export
