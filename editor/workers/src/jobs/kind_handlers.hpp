#pragma once

// The handlers of the kinds built so far, one function per kind; the runner's
// table maps each kind index to its handler. A handler takes its payload by
// value when it moves parts of it into the result.

#include "velmora/project/staging.hpp"
#include "velmora/workers/jobs/run_io_job.hpp"

namespace velmora::workers::jobs {

// The staging options of a job's save, which report through `run` how far
// its voices are: with p of n prepared, "Saving · planning voice {p + 1} of
// {n}" at the fraction `share` × p / n.
[[nodiscard]] project::StagingOptions save_progress(const JobRun& run, float share);

// Installation, on the Install lane.
IoResult install_model(InstallModel job, const JobRun& run);
IoResult install_runtime(InstallRuntime job, const JobRun& run);

// Engine housekeeping, on the Engine lane.
IoResult first_run_inference(const FirstRunInference& job, const JobRun& run);
IoResult restart_engine(const RestartEngine& job, const JobRun& run);
IoResult model_keepalive(const ModelKeepalive& job, const JobRun& run);

// Settings, plugins and presets, on the Filesystem lane.
IoResult save_settings(SaveSettings job, const JobRun& run);
IoResult rescan_plugins(const RescanPlugins& job, const JobRun& run);
IoResult load_f0fx_preset(const LoadF0FxPreset& job, const JobRun& run);
IoResult save_f0fx_preset(SaveF0FxPreset job, const JobRun& run);
IoResult set_default_f0fx_preset(SetDefaultF0FxPreset job, const JobRun& run);

// Score imports, on the Filesystem lane.
IoResult choose_score(const ChooseScore& job, const JobRun& run);
IoResult import_plugin_format(ImportPluginFormat job, const JobRun& run);
IoResult import_score(ImportScore job, const JobRun& run);

// Reference voices, on the Filesystem lane.
IoResult import_reference(const ImportReference& job, const JobRun& run);
IoResult delete_reference_voice(DeleteReferenceVoice job, const JobRun& run);

// Compaction, saving and exports, on the Filesystem lane.
IoResult compact_project(const CompactProject& job, const JobRun& run);
IoResult save_project(SaveProject job, const JobRun& run);
IoResult export_labels(ExportLabels job, const JobRun& run);
IoResult export_plugin_format(ExportPluginFormat job, const JobRun& run);

// Stem baking, on the Engine lane.
IoResult bake_stems(BakeStems job, const JobRun& run);

// The voice stem export's phases: prepare and write on the Filesystem lane,
// render on the Engine lane.
IoResult prepare_stem_export(PrepareStemExport job, const JobRun& run);
IoResult render_stem_export(RenderStemExport job, const JobRun& run);
IoResult write_stem_export(WriteStemExport job, const JobRun& run);

// Bringing a project in, on the Filesystem lane.
IoResult open_project(const OpenProject& job, const JobRun& run);
IoResult load_sound_cache(const LoadSoundCache& job, const JobRun& run);

// The timing and pitch previews, on the Engine lane.
IoResult preview_through_engine(workers::PreviewThroughEngine job, const JobRun& run);
IoResult preview_in_process(workers::PreviewInProcess job, const JobRun& run);

}  // namespace velmora::workers::jobs
