/*
 * Makes render settings for a thread count, raising zero to one thread.
 */
#include "velmora/project/render_settings.hpp"

#include <algorithm>

namespace velmora::project {

VocalRenderSettings VocalRenderSettings::cpu(std::size_t threads) {
    VocalRenderSettings settings;
    settings.threads = std::max<std::size_t>(threads, 1);
    return settings;
}

}  // namespace velmora::project
