// The score's keys in the editor program once a singer has typed a tempo
// into the action bar's BPM field and pressed Enter: Space plays and pauses,
// Ctrl+Z takes the typed tempo back and Ctrl+S saves through the save
// dialog.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "session_fixture.hpp"

namespace velmora::app::session {
namespace {

class SessionKeysAfterAField : public SessionFixture {};

TEST_F(SessionKeysAfterAField, AfterATypedTempoAndEnterSpaceUndoAndSaveAct) {
    start();
    expect_status("Loaded demo", 10s);
    auto field = program->wait_text("action_bar.tempo", "BPM 100.0", 10s);
    ASSERT_TRUE(field.has_value()) << field.error();

    // Ctrl+click types into the field; the text shown is selected, so the
    // new tempo replaces it.
    program->click_at(field->x + 0.5f * field->w, field->y + 0.5f * field->h, "ctrl");
    program->type("120");
    program->key("Return");
    auto typed = program->wait_text("action_bar.tempo", "BPM 120.0", 10s);
    ASSERT_TRUE(typed.has_value()) << typed.error();

    program->key(chord_keys(settings::KeyAction::PlayPause));
    ASSERT_NO_FATAL_FAILURE(expect_status("Playing", 10s));
    program->key(chord_keys(settings::KeyAction::PlayPause));
    ASSERT_NO_FATAL_FAILURE(expect_status("Paused", 10s));

    program->key(chord_keys(settings::KeyAction::Undo));
    auto undone = program->wait_text("action_bar.tempo", "BPM 100.0", 10s);
    EXPECT_TRUE(undone.has_value()) << undone.error();

    const fs::path song = folder / "song.velmora";
    zenity.answer(song.string());
    program->key(chord_keys(settings::KeyAction::Save));
    ASSERT_NO_FATAL_FAILURE(expect_title(song, 30s));
    auto clean = program->wait_gone("status.unsaved", 10s);
    EXPECT_TRUE(clean.has_value()) << clean.error();
}

}  // namespace
}  // namespace velmora::app::session
