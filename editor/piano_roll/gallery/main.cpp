// The piano roll's gallery: its scenes drawn in a real window for the
// end-to-end tests (run_gallery's options).
//   piano_roll.fixture        the capture fixture over the whole viewport
//   piano_roll.phones         the fixture with its phones (phone_fixture.hpp)
//   piano_roll.phones_f0      the same with a rendered F0 curve
//   piano_roll.engine_timing  the phones with the engine's timing of them
//   piano_roll.edit_previews  the fixture with a Create drag, a selection box
//                             and the inline lyric editor on its second note

#include <string>
#include <vector>

#include "edit_previews.hpp"
#include "phone_fixture.hpp"
#include "roll_fixture.hpp"
#include "velmora/gallery/run_gallery.hpp"

int main(int argc, char** argv) {
    namespace pr = velmora::piano_roll;
    const std::vector<std::string> args(argv + 1, argv + argc);
    pr::gallery::RollFixture fixture;
    std::vector<velmora::sinsy::PhoneEvent> phones;
    const velmora::render_data::RenderedF0 f0 = pr::gallery::fixture_f0();
    velmora::render_data::EngineTimingTrack engine_timing;
    // The fixture's phones, made on the first frame with the document.
    const auto phone_params = [&](const velmora::gallery::SceneContext& context) {
        pr::PianoRollParams params = fixture.params(context);
        if (phones.empty()) {
            phones = pr::gallery::fixture_phones(params.document);
            engine_timing = pr::gallery::fixture_engine_timing(phones);
        }
        params.phone_events = phones;
        return params;
    };
    const velmora::gallery::Scenes scenes{
        {"piano_roll.fixture",
         [&](const velmora::gallery::SceneContext& context) {
             pr::PianoRollParams params = fixture.params(context);
             (void)pr::show_piano_roll(context.area, params);
         }},
        {"piano_roll.phones",
         [&](const velmora::gallery::SceneContext& context) {
             pr::PianoRollParams params = phone_params(context);
             (void)pr::show_piano_roll(context.area, params);
         }},
        {"piano_roll.phones_f0",
         [&](const velmora::gallery::SceneContext& context) {
             pr::PianoRollParams params = phone_params(context);
             params.f0_vis = &f0;
             (void)pr::show_piano_roll(context.area, params);
         }},
        {"piano_roll.engine_timing",
         [&](const velmora::gallery::SceneContext& context) {
             pr::PianoRollParams params = phone_params(context);
             params.engine_timing = &engine_timing;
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
