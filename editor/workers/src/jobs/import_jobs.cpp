// The Filesystem lane's score imports: choosing and inspecting a MIDI or
// MusicXML file, importing it with the dialog's options, and importing a
// plugin format in one step. The jobs only read files.

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jobs/kind_handlers.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/im_export/io_registry.hpp"
#include "velmora/im_export/plugin_io_registry.hpp"
#include "velmora/score/document.hpp"
#include "velmora/workers/dialog_pick.hpp"
#include "velmora/workers/import_hint.hpp"
#include "velmora/workers/jobs/lyric_summary.hpp"

namespace velmora::workers::jobs {

namespace {

// Turns a score file's bytes into the result its job reports, either in two jobs or in one.
// choose_score runs the dialog, reads the file and parses it once just to learn its channels, then
// hands path, hint and bytes on. import_score opens no dialog and reads no disk: it parses the
// bytes its job carries, with the options its job carries. import_plugin_format does dialog,
// reading and parsing in a single job. Both imports build their result through imported_score, and
// both dialogs go through pick_and_read, whose error is already a finished IoResult that the
// caller returns unchanged.
constexpr std::string_view kNoDialogs = "no file dialogs in this process";

// The whole file, or "Read failed: {}" with the system's error and the path
// it names.
std::expected<SharedBytes, std::string> read_bytes(const std::filesystem::path& path) {
    auto text = base::read_file(path, score::kMaxScoreFileBytes);
    if (!text) {
        return std::unexpected(fmt::format("Read failed: {}", text.error().display()));
    }
    // Copied into unsigned bytes, the form the adapters parse, and held by a shared pointer to
    // const so that passing them to a result does not copy the file again.
    return std::make_shared<const std::vector<std::uint8_t>>(text->begin(), text->end());
}

// A file picked in the lane's dialog and read whole.
struct PickedFile {
    std::filesystem::path path;
    // Not null when it comes from pick_and_read, so the callers dereference it unchecked.
    SharedBytes bytes;
};

// Opens the dialog and reads the chosen file, with a cancel check after the
// dialog and after reading; the error is the job's result.
std::expected<PickedFile, IoResult> pick_and_read(const JobRun& run, std::string_view label,
                                                  const DialogPick& pick) {
    WorkerHost* host = run.services().host.get();
    if (host == nullptr) {
        return std::unexpected(Failed{fmt::format("{}: {}", label, kNoDialogs)});
    }
    auto path = host->pick_file(pick);
    // A dismissed dialog and a cancelled job end alike, before the file is opened.
    if (!path || run.cancel_requested()) {
        return std::unexpected(Cancelled{});
    }
    auto bytes = read_bytes(*path);
    if (!bytes) {
        return std::unexpected(Failed{std::move(bytes.error())});
    }
    if (run.cancel_requested()) {
        return std::unexpected(Cancelled{});
    }
    return PickedFile{std::move(*path), std::move(*bytes)};
}

ScoreImported imported_score(std::filesystem::path path, im_export::ImportResult result) {
    ScoreImported out;
    out.path = std::move(path);
    out.warnings.reserve(result.warnings.size());
    for (im_export::IoWarning& warning : result.warnings) {
        out.warnings.push_back(std::move(warning.message));
    }
    // The lyric summary and the note count must be taken before the document is moved into the
    // shared pointer below.
    LyricSummary lyrics = summarize_lyrics(result.document);
    out.lyric_text = std::move(lyrics.text);
    out.lyric_count = lyrics.count;
    out.note_count = result.document.notes.size();
    out.document = std::make_shared<const score::ScoreDocument>(std::move(result.document));
    return out;
}

}  // namespace

IoResult choose_score(const ChooseScore& /*job*/, const JobRun& run) {
    auto picked = pick_and_read(run, "Choose score", DialogPick::fixed(FixedDialog::ChooseScore));
    if (!picked) {
        return std::move(picked.error());
    }
    // Inspected with the built-in adapters and default options: only the
    // channels the notes use are kept.
    im_export::ImportOptions options;
    options.hint = import_hint_for_path(picked->path);
    // The parsed document serves for the channel list alone and is dropped when the job ends.
    auto inspected = im_export::IoRegistry::with_builtins().import_score(*picked->bytes, options);
    if (!inspected) {
        return Failed{fmt::format("score inspection: {}", inspected.error().display())};
    }
    std::vector<score::MidiChannel> channels;
    channels.reserve(inspected->document.notes.size());
    for (const score::Note& note : inspected->document.notes) {
        channels.push_back(note.channel);
    }
    // unique removes only neighbouring repeats, so the sort has to come first: notes on channels
    // 3, 0, 3 become 0, 3, 3 and then 0, 3. A score without notes gives an empty list, not a
    // failure.
    std::ranges::sort(channels);
    const auto [first, last] = std::ranges::unique(channels);
    channels.erase(first, last);
    return ScoreChosen{std::move(picked->path), std::move(channels), std::move(options.hint),
                       std::move(picked->bytes)};
}

IoResult import_plugin_format(ImportPluginFormat job, const JobRun& run) {
    auto picked =
        pick_and_read(run, "Import plugin format",
                      DialogPick::plugin_format(PluginDialog::Import, job.label, job.extensions));
    if (!picked) {
        return std::move(picked.error());
    }
    im_export::ImportOptions options;
    // The job names the adapter, so the file's extension plays no part here. Only the id is moved
    // out: the label is still needed for the failure text.
    options.hint = im_export::FormatHint::Adapter{std::move(job.adapter_id)};
    // Set here for every plugin import, whereas import_score takes all its options from the job.
    options.auto_slur_melisma = true;
    auto imported =
        im_export::registry_with_plugins(job.formats).import_score(*picked->bytes, options);
    if (!imported) {
        return Failed{fmt::format("plugin import ({}): {}", job.label, imported.error().display())};
    }
    return imported_score(std::move(picked->path), std::move(*imported));
}

IoResult import_score(ImportScore job, const JobRun& run) {
    if (run.cancel_requested()) {
        return Cancelled{};
    }
    const im_export::IoRegistry registry = job.formats.empty()
                                               ? im_export::IoRegistry::with_builtins()
                                               : im_export::registry_with_plugins(job.formats);
    // A job without bytes yields an empty span, leaving the registry to judge it instead of
    // dereferencing null. The span only views the bytes, which the job keeps alive until the
    // function returns.
    const std::span<const std::uint8_t> bytes =
        job.bytes ? std::span<const std::uint8_t>(*job.bytes) : std::span<const std::uint8_t>();
    auto imported = registry.import_score(bytes, job.options);
    if (!imported) {
        return Failed{fmt::format("score import: {}", imported.error().display())};
    }
    ScoreImported out = imported_score(std::move(job.path), std::move(*imported));
    // Tests whether a target was given, not its number, so channel 0 counts as a target too.
    // Without one, both fields keep their defaults.
    if (job.options.target_channel) {
        out.replace_channel = true;
        out.target_channel = job.options.target_channel->value;
    }
    return out;
}

}  // namespace velmora::workers::jobs
