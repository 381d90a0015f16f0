#include <optional>
#include <utility>

#include "velmora/app/velmora_app.hpp"

namespace velmora::app {

void VelmoraApp::checkpoint() {
    undo.push(document);
    edit.raise_all();
}

namespace {

// Every snapshot in the history was the application's document once, so it
// owns a non-const document as `document` requires.
void step_to(VelmoraApp& app, std::optional<workers::DocumentSnapshot> snapshot, const char* text) {
    if (!snapshot) {
        return;
    }
    app.document = std::move(*snapshot);
    app.selection.clear();
    app.edit.raise_all();
    app.status = text;
}

}  // namespace

void VelmoraApp::do_undo() {
    step_to(*this, undo.take_undo(document), "Undo");
}

void VelmoraApp::do_redo() {
    step_to(*this, undo.take_redo(document), "Redo");
}

}  // namespace velmora::app
