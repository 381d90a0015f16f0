// The inspector's gallery: its scenes drawn in a real window for the
// end-to-end tests (run_gallery's options). The panel stands at the window's
// right edge, 288 points wide.
//   inspector.plan_one_note   one note selected in Plan mode
//   inspector.pitch_one_note  one note with a bend and a vibrato in Pitch mode
//   inspector.pitch_fx        three Pitch FX layers, the second off

#include <string>
#include <vector>

#include "inspector_fixture.hpp"
#include "velmora/gallery/run_gallery.hpp"
#include "velmora/inspector/inspector_view.hpp"

int main(int argc, char** argv) {
    namespace in = velmora::inspector;
    using velmora::foundation::EditorMode;
    const std::vector<std::string> args(argv + 1, argv + argc);
    in::gallery::InspectorFixture plan = in::gallery::InspectorFixture::one_note(EditorMode::Plan);
    in::gallery::InspectorFixture pitch =
        in::gallery::InspectorFixture::one_note(EditorMode::Pitch);
    in::gallery::InspectorFixture pitch_fx = in::gallery::InspectorFixture::pitch_fx();
    const in::InspectorSections sections = in::standard_sections();
    const auto scene = [&](in::gallery::InspectorFixture& fixture) {
        return [&fixture, &sections](const velmora::gallery::SceneContext& context) {
            in::InspectorContext ctx = fixture.context();
            (void)in::show_inspector(in::gallery::panel_area(context.area), ctx, sections);
        };
    };
    const velmora::gallery::Scenes scenes{
        {"inspector.plan_one_note", scene(plan)},
        {"inspector.pitch_one_note", scene(pitch)},
        {"inspector.pitch_fx", scene(pitch_fx)},
    };
    return velmora::gallery::run_gallery(args, scenes);
}
