#include "velmora/app/velmora_app.hpp"

#include <utility>

#include "startup.hpp"

namespace velmora::app {

VelmoraApp::VelmoraApp(AppServices services, Startup startup)
    : document(std::make_shared<score::ScoreDocument>(std::move(startup.document))),
      project_path(std::move(startup.project_path)),
      workspace_project_path(std::move(startup.workspace_project_path)),
      lyrics_text(std::move(startup.lyrics_text)),
      status(std::move(startup.status)),
      render_progress(services.platform.clock.steady_now()),
      settings(std::move(startup.settings)),
      settings_save(settings),
      timing_ux(std::move(startup.timing_ux)),
      presence(std::move(startup.presence)),
      presence_mode(startup.presence_mode),
      jobs(services.lane_runner, startup.data_dir, services.preview_planner),
      services_(std::move(services)),
      repaint_(std::make_shared<RepaintRelay>(services_.platform.repaint)) {
    show_phone_splits = timing_ux.phone_splits.default_value;
    // Timing edits start as plan edits do: Same, with only Duration on.
    piano_roll.timing_scope = frame.plan_scope;
    transport.player = std::move(startup.player);
    panels.setup = std::move(startup.setup);
    panels.show_setup = startup.show_setup;
}

VelmoraApp::~VelmoraApp() {
    transport.player.reset();
    presence.reset();
    // The lanes and the preview worker go with the members; their threads
    // may still finish a job and ask for a frame, which then goes nowhere.
    if (repaint_) {
        repaint_->cut_off();
    }
}

score::ScoreDocument& VelmoraApp::make_document_unique() {
    if (document.use_count() != 1) {
        document = std::make_shared<score::ScoreDocument>(*document);
    }
    // Every handle held here owns a non-const document (see `document`).
    return const_cast<score::ScoreDocument&>(*document);
}

}  // namespace velmora::app
