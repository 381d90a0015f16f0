#pragma once

// The definitions this process read from RON text, kept by the digest of
// that text, so that a long song's definition is parsed once however many
// readers want it: the save's comparison with the committed text, the bake's
// committed definitions, the stage keys of the cache eviction.
//
// A definition a voice of a three-minute song commits is nearly two
// megabytes of text, and reading it costs tens of milliseconds; the store
// keeps the digest of every committed text beside it (`definition_hash`),
// which a reader gets without the text. What a memo hands out is exactly
// what `VocalTrackDefinition::from_ron_str` gave for the text of that
// digest, shared and never changed; a reader that changes a definition
// changes its own copy. Only the memo files a reading, and under the digest
// it takes of the text it read itself (BLAKE3, the store's content hash:
// `digest` here and `store::definition_hash` give the same 64 lower-case
// hexadecimal characters), so a digest stands for nothing but its own text.
// A digest alone, as a project's row gives it, finds a reading only when a
// text of that digest was read from the same project file: a row whose text
// was changed behind its digest is believed as far as that project goes, as
// every reader of the project's rows believes it, but a copy of it, or
// another project, is read afresh. A text that does not read is never kept.
// Safe to use from any thread; a text two threads read at once may be
// parsed by both.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "velmora/ron/error.hpp"
#include "velmora/track/definition.hpp"

namespace velmora::track {

class DefinitionMemo {
  public:
    // Beyond this many texts the one used longest ago is dropped: room for
    // the sixteen voices of a song and a few more (texts of edited voices as
    // they were before), which go first, since every bake reads each voice's
    // current text again. A definition another holder shares (a held stem)
    // costs the memo nothing more; a voice of a long song holds a few
    // megabytes.
    static constexpr std::size_t capacity = 24;

    // How often a reader took a definition from the memo, how often a text
    // was parsed into it and how often one did not read, since the memo was
    // made or cleared.
    struct Counts {
        std::size_t reused = 0;
        std::size_t parsed = 0;
        std::size_t unread = 0;

        bool operator==(const Counts&) const = default;
    };

    DefinitionMemo() = default;
    DefinitionMemo(const DefinitionMemo&) = delete;
    DefinitionMemo& operator=(const DefinitionMemo&) = delete;

    // The memo every reader of this process uses.
    static DefinitionMemo& shared();

    // The digest a text is kept under: the lower-case hex BLAKE3 of its
    // bytes, as the store writes it beside a committed definition.
    [[nodiscard]] static std::string digest(std::string_view text);

    // The definition read from a text of this digest out of the project
    // file `project`, counted as reused; none when the memo holds none.
    [[nodiscard]] std::shared_ptr<const VocalTrackDefinition> find(
        const std::filesystem::path& project, std::string_view digest);
    // What `from_ron_str(text)` gives for a text read from `project`: the
    // kept reading of the text when the memo holds its digest (counted as
    // reused), else the text parsed now and, when it reads, kept (counted
    // as parsed; else as unread).
    [[nodiscard]] ron::Result<std::shared_ptr<const VocalTrackDefinition>> read(
        const std::filesystem::path& project, std::string_view text);
    // `find(project, digest)` when it holds one, else `read(project, text)`:
    // for a reader that has a row's text and its digest at hand.
    [[nodiscard]] ron::Result<std::shared_ptr<const VocalTrackDefinition>> read(
        const std::filesystem::path& project, std::string_view digest, std::string_view text);

    [[nodiscard]] Counts counts() const;
    [[nodiscard]] std::size_t size() const;
    // Forgets every definition and the counts.
    void clear();

  private:
    struct Kept {
        std::shared_ptr<const VocalTrackDefinition> definition;
        // The project files a text of the digest was read from.
        std::set<std::string, std::less<>> projects;
        std::uint64_t used = 0;  // the tick of the last find or keep
    };

    mutable std::mutex mutex_;
    std::map<std::string, Kept, std::less<>> definitions_;
    std::uint64_t tick_ = 0;
    Counts counts_;
};

}  // namespace velmora::track
