#pragma once

// Baking the voice stems of a project through the engine child: the document
// saved into the project file, every voice's model sections kept resident,
// each voice's guest pitch effects run in the editor and its stem rendered,
// then the stems, the reference recordings with their mixes, the active
// voice's F0 and the engine's identity handed back as one result. The "Bake
// stems" job and the render phase of the stem export run it.
//
// Failures end it with Cancelled, Failed or EngineFailed:
//   "Create autosave directory: {}"          the project's folder (the OS text)
//   "Sync workspace before bake: {}"         saving the document
//   "Open stem project: {}"                  opening the store
//   "Read project revision: {}"
//   "Launch Quorvantel: {}"                  starting or handshaking the engine
//   "Keep bake singers hot: {}"              the keep-alive request
//   "Read track `{}` definition: {}"         the committed definition
//   "Track `{}` definition: {}"              its RON text
//   "Render voice stem: {}"                  the stem request
//   "Stem `{}` completed without an audio artifact"
//   "Load stem `{}`: {}"                     reading the stem's audio
//   load_rendered_f0's texts                 the active track's F0
// and those of a track's guest pre-pass:
//   "Guest FX definition `{}`: {}", "Store guest FX definition: {}",
//   "Inject guest FX: {}", "Load guest FX timing: {}",
//   "Guest FX timing artifact is not UTF-8", load_rendered_f0's texts,
//   "apply guest post-pitch: {}", "Guest FX override `{}`: {}",
//   "Persist guest FX override: {}", "validate guest post-pitch F0: {}".
// A cancelled request gives Cancelled; an engine Failed answer keeps its code.
// The first failure ends the bake: what the engine and the guest pre-pass
// stored in the project file stays there, but no stem is returned.

#include "velmora/workers/jobs/run_io_job.hpp"
#include "velmora/workers/types/io_job.hpp"
#include "velmora/workers/types/io_result.hpp"

namespace velmora::workers::jobs {

// Saves `job.document` into `job.project_path` (creating its folder) with the
// job's settings, then runs render_stems on it.
[[nodiscard]] IoResult stage_and_render_stems(BakeStems job, const JobRun& run);

// Renders the stems of the saved project: StemsBaked with one stem per track
// id in order, then the reference recordings ("voice-" ids kept, the others
// named "reference-{n}" and mixed), the active track's F0 when there is one,
// the engine's waiting log lines and identity, and `job.document`. Every
// request goes out at the project revision read first, reports its events
// through one BakeProgress as IoProgress messages of the run's task and
// forwards the engine's log lines. A stem the engine answers with under the
// audio id of one of `job.held` of the same track is that held stem, its
// samples shared, not read again; any other is read from the project. A
// track whose committed row holds the digest of a held definition of the
// track takes that definition instead of reading the row's text. The
// result's `held` pairs each voice stem with its audio id and the
// definition the bake used (as read, before any guest override) with its
// digest.
[[nodiscard]] IoResult render_stems(BakeStems job, const JobRun& run);

}  // namespace velmora::workers::jobs
