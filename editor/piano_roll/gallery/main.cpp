// The piano roll's gallery: its scenes drawn in a real window for the
// end-to-end tests (run_gallery's options).
//   piano_roll.fixture  the capture fixture over the whole viewport

#include <string>
#include <vector>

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
    };
    return velmora::gallery::run_gallery(args, scenes);
}
