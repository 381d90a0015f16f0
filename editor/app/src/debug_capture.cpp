/*
 * Arms a capture to the given path and hides the setup panel; when a mode is given, the document,
 * selection, lyrics, status and both editor modes are replaced from a fixture built on the current
 * document.
 */
#include <memory>
#include <utility>

#include "velmora/app/velmora_app.hpp"
#include "velmora/capture/capture_fixture.hpp"

namespace velmora::app {

void VelmoraApp::arm_capture(std::filesystem::path path,
                             std::optional<foundation::EditorMode> mode) {
    capture.arm(std::move(path));
    panels.show_setup = false;
    if (!mode) {
        return;
    }
    capture::CaptureFixture fixture = capture::capture_fixture(*document, *mode);
    document = std::make_shared<score::ScoreDocument>(std::move(fixture.document));
    selection = {fixture.selected};
    lyrics_text = std::move(fixture.lyrics_text);
    status = std::move(fixture.status);
    editor_mode = fixture.mode;
    previous_editor_mode = fixture.mode;
}

}  // namespace velmora::app
