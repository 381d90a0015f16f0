#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velmora/foundation/rgba.hpp"
#include "velmora/image/png.hpp"
#include "velmora/image/rgba_image.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/models/portrait_file.hpp"

namespace velmora::voice_rail {

using foundation::Rgba;

// The accent of a voice without a usable portrait: the editor's accent.
inline constexpr Rgba kDefaultAccent{219, 39, 119, 255};

// What a portrait may take once decoded.
inline constexpr image::PngLimits kPortraitLimits{2048, 2048, std::size_t{2048} * 2048 * 4};

// The portrait of one voice. Copies share the image.
struct PortraitAsset {
    std::string key;
    std::shared_ptr<const image::RgbaImage> image;  // null: none found or none decoded
    Rgba accent = kDefaultAccent;
};

// The accent of an image of unmultiplied RGBA bytes: the mean colour weighted,
// per pixel with alpha a ≠ 0, by (max − min + 64) × a, summed in 64 bits,
// each channel at most 255 and alpha 255; kDefaultAccent when every pixel is
// transparent.
[[nodiscard]] Rgba portrait_accent(const image::RgbaImage& image);

// A portrait file's bytes decoded within kPortraitLimits; none for anything
// the decoder refuses.
[[nodiscard]] std::optional<image::RgbaImage> decode_portrait(std::span<const std::uint8_t> bytes);

// Where portraits come from: the catalogue's models (in catalogue order), the
// folders tried in order, the file reader (none: try the next folder) and the
// decoder.
struct PortraitSources {
    std::span<const models::ModelMetadata> models;
    std::vector<std::filesystem::path> folders;
    std::function<std::optional<std::string>(const std::filesystem::path&)> read =
        models::read_portrait_file;
    std::function<std::optional<image::RgbaImage>(std::span<const std::uint8_t>)> decode =
        decode_portrait;
};

// The portrait of `key`: its file name (portrait_file_name) in the first
// folder that reads, decoded, with its accent; without image and with the
// default accent when the name is not plain, nothing reads, or the first file
// that reads does not decode. Never fails.
[[nodiscard]] PortraitAsset load_portrait(std::string key, const PortraitSources& sources);

// Portraits by key, behind one lock held only for a lookup and for an insert:
// reading and decoding run outside it, so two callers missing the same key
// both load it and the later insert wins. Entries are never dropped, and a
// voice without a portrait is cached as well, so its files are looked for
// once. The key each (cast id, model path) gave is remembered too: the
// catalogue never changes while the process runs, so the key rule runs once
// per cast and a steady frame costs one locked lookup per card.
class PortraitCache {
  public:
    // The cached asset of the cast's key, loaded from `sources` on a miss.
    [[nodiscard]] PortraitAsset get(std::string_view cast_id, std::string_view model_path,
                                    const PortraitSources& sources);

    [[nodiscard]] std::optional<PortraitAsset> find(const std::string& key) const;
    void insert(PortraitAsset asset);
    [[nodiscard]] std::size_t size() const;
    // Whether the lock is free right now (it is taken and released again).
    [[nodiscard]] bool lock_is_free() const;

  private:
    struct CastView {
        std::string_view cast_id;
        std::string_view model_path;
    };
    struct Cast {
        std::string cast_id;
        std::string model_path;
        operator CastView() const { return CastView{cast_id, model_path}; }  // NOLINT
    };
    struct CastHash {
        using is_transparent = void;
        std::size_t operator()(CastView c) const;
    };
    struct CastEqual {
        using is_transparent = void;
        bool operator()(CastView a, CastView b) const {
            return a.cast_id == b.cast_id && a.model_path == b.model_path;
        }
    };

    // The entry of `key`, with the lock held.
    [[nodiscard]] const PortraitAsset* find_locked(const std::string& key) const;

    mutable std::mutex mutex_;
    std::unordered_map<std::string, PortraitAsset> entries_;
    // Each cast's entry; entries are never erased, so the pointers stay valid.
    std::unordered_map<Cast, const PortraitAsset*, CastHash, CastEqual> casts_;
};

// The portrait of a cast from the process-wide cache, over the voice-model
// catalogue (models::catalog()) and the folders of models::portrait_folders
// for the paths AppPaths::discover() finds, both taken at the first call.
// A voice's file is read and decoded once per process, on the calling
// thread; a file added or changed later is seen at the next start.
[[nodiscard]] PortraitAsset portrait_asset(std::string_view cast_id, std::string_view model_path);

}  // namespace velmora::voice_rail
