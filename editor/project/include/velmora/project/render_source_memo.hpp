#pragma once

// The voices earlier saves planned, kept in this process so that a save
// plans only the channels whose planning inputs changed.
//
// Staging (staging.hpp) prepares each voice from its inputs: the channel's
// notes and cast, the document's timing, the language module, the model
// folder with its metadata, the post-pitch layers and the render settings.
// Those inputs are gathered anew on every save (the plugins folder loaded,
// the module discovered, the model folder read), and their digest keys the
// memo: a voice whose digest a memo holds is taken as it was planned then
// (its definition, stored text, cache keys and cache rows), with no call to
// the module. A planning failure is never kept. What the digest covers:
//  - the channel document's stored RON text: the channel's notes in
//    document order, ppq, tempo, tempo map and meter, and the channel's
//    cast; planning sees that document alone, never the rest;
//  - the language module's entry script, manifest, entry path, languages,
//    plugin id, limits and guest files (name and bytes), and the cast's
//    parameters for it;
//  - the model folder's path, model id and version;
//  - the post-pitch layers as chosen from the plugin registry;
//  - every field of the render settings.
// The module runs in a fresh runtime for every call, which sees nothing but
// these, so equal inputs plan to equal sources.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace velmora::project {

// One voice as staging writes it (private to staging).
struct PreparedVoice;

class RenderSourceMemo {
  public:
    // Beyond this many voices the one used longest ago is dropped: room for
    // the sixteen voices of a song and a few more (earlier plans of edited
    // voices, another document's), which go first. A voice of a long song
    // holds a few megabytes.
    static constexpr std::size_t capacity = 24;

    // How often staging took a voice from the memo and how often it planned
    // one into it, since the memo was made or cleared.
    struct Counts {
        std::size_t reused = 0;
        std::size_t planned = 0;

        bool operator==(const Counts&) const = default;
    };

    RenderSourceMemo();
    ~RenderSourceMemo();
    RenderSourceMemo(const RenderSourceMemo&) = delete;
    RenderSourceMemo& operator=(const RenderSourceMemo&) = delete;

    // The memo every save of this process uses.
    static RenderSourceMemo& shared();

    // The voice planned from inputs of this digest, counted as reused; none
    // when the memo does not hold it.
    [[nodiscard]] std::shared_ptr<const PreparedVoice> find(std::string_view digest);
    // Keeps a voice just planned, counted as planned.
    void keep(std::string digest, std::shared_ptr<const PreparedVoice> voice);

    [[nodiscard]] Counts counts() const;
    [[nodiscard]] std::size_t size() const;
    // Forgets every voice and the counts.
    void clear();

  private:
    struct Kept {
        std::shared_ptr<const PreparedVoice> voice;
        std::uint64_t used = 0;  // the tick of the last find or keep
    };

    mutable std::mutex mutex_;
    std::map<std::string, Kept, std::less<>> voices_;
    std::uint64_t tick_ = 0;
    Counts counts_;
};

}  // namespace velmora::project
