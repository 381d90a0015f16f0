// The phoneme editor's gallery: its scenes drawn in a real window for the
// end-to-end tests (run_gallery's options).
//   phonemes.closed_override  a note with an override, the editor closed
//   phonemes.open             the same note with the editor open on "k,a"

#include <string>
#include <vector>

#include "editor_fixture.hpp"
#include "velmora/gallery/run_gallery.hpp"

int main(int argc, char** argv) {
    namespace pg = velmora::phoneme_palette::gallery;
    const std::vector<std::string> args(argv + 1, argv + argc);
    pg::EditorFixture closed = pg::EditorFixture::closed_override();
    pg::EditorFixture open = pg::EditorFixture::open();
    const auto scene = [](pg::EditorFixture& fixture) {
        return [&fixture](const velmora::gallery::SceneContext& context) {
            fixture.draw(context.area);
        };
    };
    const velmora::gallery::Scenes scenes{
        {"phonemes.closed_override", scene(closed)},
        {"phonemes.open", scene(open)},
    };
    return velmora::gallery::run_gallery(args, scenes);
}
