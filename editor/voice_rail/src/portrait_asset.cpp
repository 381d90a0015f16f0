/*
 * Finds, decodes and caches voice portraits and derives an accent colour from each. A request
 * first looks up the cast itself, then the portrait key computed from it, and only then goes to
 * the files; each later stage stores its result for the earlier ones. The mutex guards both maps
 * but is released while keys are computed and files are loaded. Map entries are replaced in place
 * and never erased, which the pointers held per cast rely on.
 */
#include "velmora/voice_rail/portrait_asset.hpp"

#include <algorithm>
#include <utility>

#include "velmora/paths/app_paths.hpp"
#include "velmora/voice_rail/portrait_key.hpp"

namespace velmora::voice_rail {

Rgba portrait_accent(const image::RgbaImage& image) {
    std::uint64_t r = 0;
    std::uint64_t g = 0;
    std::uint64_t b = 0;
    std::uint64_t weight = 0;
    const std::vector<std::uint8_t>& px = image.pixels;
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
        const std::uint64_t a = px[i + 3];
        if (a == 0) {
            continue;
        }
        const std::uint8_t hi = std::max({px[i], px[i + 1], px[i + 2]});
        const std::uint8_t lo = std::min({px[i], px[i + 1], px[i + 2]});
        // Opaque pure red weighs (255 + 64) × 255 = 81345 and opaque grey 64 × 255 = 16320, so
        // vivid pixels dominate. Without the 64, a purely grey image would have no weight and get
        // the default accent.
        const std::uint64_t w = (std::uint64_t{hi} - lo + 64) * a;
        r += px[i] * w;
        g += px[i + 1] * w;
        b += px[i + 2] * w;
        weight += w;
    }
    if (weight == 0) {
        return kDefaultAccent;
    }
    const auto channel = [&](std::uint64_t sum) {
        return static_cast<std::uint8_t>(std::min<std::uint64_t>(sum / weight, 255));
    };
    return Rgba{channel(r), channel(g), channel(b), 255};
}

std::optional<image::RgbaImage> decode_portrait(std::span<const std::uint8_t> bytes) {
    auto decoded = image::decode_png_rgba(bytes, kPortraitLimits);
    if (!decoded) {
        return std::nullopt;
    }
    return std::move(*decoded);
}

PortraitAsset load_portrait(std::string key, const PortraitSources& sources) {
    PortraitAsset asset{std::move(key), nullptr, kDefaultAccent};
    const std::optional<std::string> name = portrait_file_name(sources.models, asset.key);
    if (!name) {
        return asset;
    }
    for (const std::filesystem::path& folder : sources.folders) {
        const std::optional<std::string> bytes = sources.read(folder / *name);
        if (!bytes) {
            continue;
        }
        std::optional<image::RgbaImage> decoded = sources.decode(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
        if (decoded) {
            // The accent has to be computed before the next line moves the pixels away.
            asset.accent = portrait_accent(*decoded);
            asset.image = std::make_shared<const image::RgbaImage>(std::move(*decoded));
        }
        // The first file that reads settles the search, even when it did not decode.
        break;
    }
    return asset;
}

// Hashes views, so a stored cast and a looked-up view of the same text hash alike, as the lookup
// without a temporary needs. The mix depends on order: swapping id and path generally gives
// another hash.
std::size_t PortraitCache::CastHash::operator()(CastView c) const {
    const std::size_t a = std::hash<std::string_view>{}(c.cast_id);
    const std::size_t b = std::hash<std::string_view>{}(c.model_path);
    return a ^ (b + 0x9e3779b97f4a7c15u + (a << 6) + (a >> 2));
}

PortraitAsset PortraitCache::get(std::string_view cast_id, std::string_view model_path,
                                 const PortraitSources& sources) {
    {
        const std::lock_guard lock(mutex_);
        if (const auto known = casts_.find(CastView{cast_id, model_path}); known != casts_.end()) {
            // The copy is made while the lock is still held, as another thread may be assigning to
            // this entry.
            return *known->second;
        }
    }
    std::string key = portrait_key(sources.models, cast_id, model_path);
    {
        const std::lock_guard lock(mutex_);
        if (const PortraitAsset* hit = find_locked(key)) {
            // Several casts can share one key; remembering this one lets its next call stop at the
            // first lookup.
            casts_.insert_or_assign(Cast{std::string(cast_id), std::string(model_path)}, hit);
            return *hit;
        }
    }
    PortraitAsset asset = load_portrait(std::move(key), sources);
    const std::lock_guard lock(mutex_);
    // If another thread stored the key meanwhile, its value is overwritten at the same address.
    // Growth of an unordered_map does not move its elements either, so pointers in casts_ stay
    // valid.
    const auto [it, inserted] = entries_.insert_or_assign(asset.key, asset);
    casts_.insert_or_assign(Cast{std::string(cast_id), std::string(model_path)}, &it->second);
    return asset;
}

std::optional<PortraitAsset> PortraitCache::find(const std::string& key) const {
    const std::lock_guard lock(mutex_);
    if (const PortraitAsset* hit = find_locked(key)) {
        return *hit;
    }
    return std::nullopt;
}

const PortraitAsset* PortraitCache::find_locked(const std::string& key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

void PortraitCache::insert(PortraitAsset asset) {
    const std::lock_guard lock(mutex_);
    // The key is copied out first, because the asset that holds it is moved in the same call.
    std::string key = asset.key;
    entries_.insert_or_assign(std::move(key), std::move(asset));
}

std::size_t PortraitCache::size() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

// The calling thread must not hold the mutex itself, as try_lock is then undefined. The answer may
// be outdated as soon as it is returned.
bool PortraitCache::lock_is_free() const {
    if (!mutex_.try_lock()) {
        return false;
    }
    mutex_.unlock();
    return true;
}

namespace {

struct ProcessPortraits {
    PortraitCache cache;
    PortraitSources sources;

    ProcessPortraits() {
        sources.models = models::catalog().models;
        sources.folders = models::portrait_folders(paths::AppPaths::discover());
    }
};

}  // namespace

PortraitAsset portrait_asset(std::string_view cast_id, std::string_view model_path) {
    // Built once, at the first call; other threads arriving during construction wait for it to
    // finish.
    static ProcessPortraits portraits;
    return portraits.cache.get(cast_id, model_path, portraits.sources);
}

}  // namespace velmora::voice_rail
