/*
 * Checks the path from a cast to its picture. A cast id and model path are reduced to a key, the
 * key to a plain file name, and that name is tried in each folder in turn until a file can be
 * read; the bytes are then decoded and an accent colour is averaged from the pixels. PortraitCache
 * puts this behind a lookup by key, so that casts of one voice share a result, including the
 * result that no picture exists. FakeFiles replaces the disk reads and logs the paths, which lets
 * the tests count lookups.
 */
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/base/fs.hpp"
#include "velmora/image/png.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/voice_rail/portrait_asset.hpp"
#include "velmora/voice_rail/portrait_key.hpp"

namespace velmora::voice_rail {
namespace {

using test_support::ScratchFolder;

std::vector<models::ModelMetadata> catalogue(std::initializer_list<const char*> ids) {
    std::vector<models::ModelMetadata> out;
    for (const char* id : ids) {
        models::ModelMetadata m;
        m.id = id;
        out.push_back(m);
    }
    return out;
}

image::RgbaImage solid(std::uint32_t w, std::uint32_t h, Rgba c) {
    image::RgbaImage image{w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i) {
        image.pixels.insert(image.pixels.end(), {c.r, c.g, c.b, c.a});
    }
    return image;
}

// The PNG file of an image, as bytes.
std::string png_bytes(const ScratchFolder& dir, const image::RgbaImage& image) {
    const auto path = dir / "made.png";
    EXPECT_TRUE(image::write_png_rgba(path, image.width, image.height, image.pixels).has_value());
    return base::read_file(path).value();
}

// Files by path, and every path asked for in order.
struct FakeFiles {
    std::map<std::filesystem::path, std::string> files;
    std::vector<std::filesystem::path> reads;

    PortraitSources sources(std::span<const models::ModelMetadata> models,
                            std::vector<std::filesystem::path> folders) {
        PortraitSources s;
        s.models = models;
        s.folders = std::move(folders);
        // The callback keeps a pointer to this object, so the object must outlive the sources and
        // stay where it is. A path is logged before the lookup, so misses are counted too.
        s.read = [this](const std::filesystem::path& p) -> std::optional<std::string> {
            reads.push_back(p);
            const auto it = files.find(p);
            return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        return s;
    }
};

TEST(PortraitKey, Rules) {
    const auto models = catalogue({"Alto"});
    struct Case {
        const char* cast_id;
        const char* model_path;
        const char* key;
    };
    // A catalogue match ignores case and returns the catalogue's spelling; it can come from the
    // model path or from a dot-separated part of the cast id. Without a match the path's last
    // component is used in upper case, minus .onnx, so Tenor.onnx gives TENOR. A file called just
    // "model" does not tell voices apart, so the text after the cast id's last dot is taken
    // instead. That text is "/x" for "a.b/../../x", and for "trailing." it is empty, which gives
    // NA.
    const Case cases[] = {
        {"", "/m/ALTO", "Alto"},
        {"x.alto.y", "", "Alto"},
        {"ALTO", "", "Alto"},
        {"", "C:\\v\\Tenor.onnx", "TENOR"},
        {"", "/m/tenor_v2/", "TENOR_V2"},
        {"vudazide.bass", "/m/Model.ONNX", "BASS"},
        {"vudazide.bass", "/m/model", "BASS"},
        {"", "/m/.hidden", ".HIDDEN"},
        {"a.b/../../x", "", "/X"},
        {"plain", "", "PLAIN"},
        {"", "", "NA"},
        {"trailing.", "", "NA"},
        {"", "/m/\xff\xfe.onnx", "NA"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(portrait_key(models, c.cast_id, c.model_path), c.key)
            << c.cast_id << " / " << c.model_path;
    }
    // The first matching model in catalogue order wins.
    EXPECT_EQ(portrait_key(catalogue({"Bass", "Alto"}), "alto.bass", ""), "Bass");
}

TEST(PortraitKey, FileNamesArePlainOrNone) {
    auto models = catalogue({"Alto", "Bass"});
    models[0].face_file = "alto-face.png";
    EXPECT_EQ(portrait_file_name(models, "ALTO"), "alto-face.png");
    EXPECT_EQ(portrait_file_name(models, "Bass"), "Bass.png");
    // A key outside the catalogue still names a file, the key plus .png, while the leading dot and
    // the slash below rule a name out.
    EXPECT_EQ(portrait_file_name(models, "TENOR"), "TENOR.png");
    EXPECT_EQ(portrait_file_name(models, ".HIDDEN"), std::nullopt);
    EXPECT_EQ(portrait_file_name(models, "/X"), std::nullopt);
    models[1].face_file = "../../etc/x.png";
    // A face file that is no plain name is refused outright: the result is none, not the default
    // Bass.png.
    EXPECT_EQ(portrait_file_name(models, "bass"), std::nullopt);
}

TEST(PortraitAsset, CandidatesInOrderAndNoImageWithoutAMatch) {
    ScratchFolder dir;
    const auto models = catalogue({"Alto"});
    FakeFiles fs;
    fs.files["c/Alto.png"] = png_bytes(dir, solid(4, 4, Rgba{0, 128, 255}));
    fs.files["d/Alto.png"] = png_bytes(dir, solid(4, 4, Rgba{255, 0, 0}));
    const PortraitSources s = fs.sources(models, {"a", "b", "c", "d"});

    const PortraitAsset found = load_portrait("Alto", s);
    ASSERT_NE(found.image, nullptr);
    EXPECT_EQ(found.image->width, 4u);
    EXPECT_EQ(found.accent, (Rgba{0, 128, 255, 255}));
    // The search stops at the first folder with the file: a and b miss, c is read, and d is not
    // asked.
    EXPECT_EQ(fs.reads,
              (std::vector<std::filesystem::path>{"a/Alto.png", "b/Alto.png", "c/Alto.png"}));

    fs.reads.clear();
    const PortraitAsset missing = load_portrait("TENOR", s);
    EXPECT_EQ(missing.key, "TENOR");
    EXPECT_EQ(missing.image, nullptr);
    EXPECT_EQ(missing.accent, kDefaultAccent);
    EXPECT_EQ(fs.reads.size(), 4u);

    // A key that names no plain file reads nothing.
    fs.reads.clear();
    EXPECT_EQ(load_portrait("/X", s).image, nullptr);
    EXPECT_TRUE(fs.reads.empty());
}

TEST(PortraitAsset, TheDecoderKeepsToThePortraitLimits) {
    ScratchFolder dir;
    const std::string good = png_bytes(dir, solid(8, 8, Rgba{10, 20, 30}));
    const auto bytes = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()),
                                             s.size());
    };
    EXPECT_TRUE(decode_portrait(bytes(good)).has_value());
    const std::string truncated = good.substr(0, good.size() / 2);
    EXPECT_FALSE(decode_portrait(bytes(truncated)).has_value());
    const std::string huge = png_bytes(dir, solid(4096, 4096, Rgba{1, 2, 3}));
    EXPECT_FALSE(decode_portrait(bytes(huge)).has_value());
    // A width of 2048 is accepted, where 4096 by 4096, about 16.8 million pixels, is refused.
    EXPECT_TRUE(decode_portrait(bytes(png_bytes(dir, solid(2048, 16, Rgba{1, 2, 3})))).has_value());

    // The first file that reads decides, even when it does not decode.
    const auto models = catalogue({});
    FakeFiles fs;
    fs.files["a/NA.png"] = truncated;
    fs.files["b/NA.png"] = good;
    const PortraitAsset asset = load_portrait("NA", fs.sources(models, {"a", "b"}));
    EXPECT_EQ(asset.image, nullptr);
    EXPECT_EQ(asset.accent, kDefaultAccent);
}

TEST(PortraitAsset, Accents) {
    struct Case {
        const char* name;
        image::RgbaImage image;
        Rgba accent;
    };
    // Builds two pixels side by side: the second is appended by hand, so width must follow to keep
    // width times height equal to the pixel count.
    image::RgbaImage mixed = solid(1, 1, Rgba{255, 0, 0});
    mixed.pixels.insert(mixed.pixels.end(), {128, 128, 128, 255});
    mixed.width = 2;
    // A pixel weighs more the more saturated it is: full red counts 64 + 255 = 319 and grey 64.
    // The average is rounded down, so 89537 / 383 = 233.8 becomes 233. A picture with no visible
    // pixel has no weight to divide by and falls back to the default. The accent itself is opaque,
    // even from pixels of alpha 10.
    const Case cases[] = {
        {"saturated opaque", solid(3, 3, Rgba{0, 128, 255}), Rgba{0, 128, 255, 255}},
        {"all transparent", solid(3, 3, Rgba{0, 128, 255, 0}), kDefaultAccent},
        {"grey counts at 64", solid(2, 2, Rgba{90, 90, 90, 10}), Rgba{90, 90, 90, 255}},
        // (255 × 319 + 128 × 64) / 383 and 128 × 64 / 383.
        {"red beside grey", mixed, Rgba{233, 21, 21, 255}},
        {"empty", image::RgbaImage{}, kDefaultAccent},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(portrait_accent(c.image), c.accent) << c.name;
    }
}

TEST(PortraitCache, LooksUpOnceSharesAndLoadsOutsideTheLock) {
    ScratchFolder dir;
    const auto models = catalogue({"Alto"});
    FakeFiles fs;
    fs.files["f/Alto.png"] = png_bytes(dir, solid(4, 4, Rgba{0, 128, 255}));
    PortraitCache cache;
    PortraitSources s = fs.sources(models, {"f"});
    int decodes = 0;
    bool free_while_decoding = true;
    s.decode = [&](std::span<const std::uint8_t> bytes) {
        ++decodes;
        // Once false the flag stays false, so one decode under the lock is enough to fail. The
        // decode count checked below proves that the hook ran at all.
        free_while_decoding = free_while_decoding && cache.lock_is_free();
        return decode_portrait(bytes);
    };

    const PortraitAsset first = cache.get("vudazide.alto", "", s);
    ASSERT_NE(first.image, nullptr);
    EXPECT_EQ(fs.reads.size(), 1u);
    EXPECT_TRUE(free_while_decoding);
    // Another cast of the same voice: the same entry, no read, the same
    // pixels (shared, not copied).
    const PortraitAsset second = cache.get("", "/models/ALTO", s);
    EXPECT_EQ(second.key, "Alto");
    EXPECT_EQ(second.image.get(), first.image.get());
    EXPECT_EQ(fs.reads.size(), 1u);
    EXPECT_EQ(decodes, 1);
    EXPECT_EQ(cache.size(), 1u);

    // A voice without a file is looked for once.
    const PortraitAsset none = cache.get("x.tenor", "", s);
    EXPECT_EQ(none.image, nullptr);
    EXPECT_EQ(fs.reads.size(), 2u);
    (void)cache.get("y.Tenor", "", s);
    // Both ids reduce to the key TENOR, so the stored miss answers the second call and no folder
    // is read again.
    EXPECT_EQ(fs.reads.size(), 2u);
    EXPECT_EQ(cache.size(), 2u);

    // A later insert replaces the entry.
    cache.insert(PortraitAsset{"TENOR", nullptr, Rgba{1, 2, 3, 255}});
    EXPECT_EQ(cache.get("x.tenor", "", s).accent, (Rgba{1, 2, 3, 255}));
    EXPECT_TRUE(cache.lock_is_free());
}

}  // namespace
}  // namespace velmora::voice_rail
