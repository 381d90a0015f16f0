// The piano roll's gallery: its scenes drawn in a real window for the
// end-to-end tests (run_gallery's options).
//   piano_roll.fixture        the capture fixture over the whole viewport
//   piano_roll.edit_previews  the fixture with a Create drag, a selection box
//                             and the inline lyric editor on its second note

#include <string>
#include <vector>

#include "edit_previews.hpp"
#include "roll_fixture.hpp"
#include "velmora/gallery/run_gallery.hpp"

int main(int argc, char** argv) {
    namespace pr = velmora::piano_roll;
    const std::vector<std::string> args(argv + 1, argv + argc);
    pr::gallery::RollFixture fixture;
    const velmora::gallery::Scenes scenes{
        {"piano_roll.fixture",
         [&](const velmora::gallery::SceneContext& context) {
             pr::PianoRollParams params = fixture.params(context);
             (void)pr::show_piano_roll(context.area, params);
         }},
        {"piano_roll.edit_previews",
         [&](const velmora::gallery::SceneContext& context) {
             pr::PianoRollParams params = fixture.params(context);
             (void)pr::show_piano_roll(context.area, params);
             fixture.start_edit_previews(context.area);
         }},
    };
    return velmora::gallery::run_gallery(args, scenes);
}
