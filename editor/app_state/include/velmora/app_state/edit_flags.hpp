#pragma once

namespace velmora::app_state {

// What a document edit leaves out of date. Every edit that is its own undo
// step raises all four; the readers clear their own.
struct EditFlags {
    bool unsaved = false;             // the document differs from the project file
    bool plan_preview_stale = false;  // the phone orchestration preview must run again
    bool phone_rows_stale = false;    // the phone rows must be rebuilt with the timing edits
    bool sound_stale = false;         // the audition stems and the last bake are out of date

    void raise_all() { unsaved = plan_preview_stale = phone_rows_stale = sound_stale = true; }

    friend bool operator==(const EditFlags&, const EditFlags&) = default;
};

}  // namespace velmora::app_state
