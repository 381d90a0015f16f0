#pragma once

#include <filesystem>

namespace quorvantel::paths {

// The voice-model folder for a requested path. The first rule that applies:
// 1. QUORVANTEL_MODEL_DIR, when set and not empty, taken as it stands;
// 2. an absolute request as it stands;
// 3. a request that exists relative to the working directory, kept relative;
// 4. the request itself when the executable's folder is unknown;
// 5. the request beside the executable (E/R) when that exists;
// 6. "models/rest" or "data/models/rest" (whole components, ASCII case
//    ignored) as E/data/models/rest, existing or not;
// 7. the request itself.
// It never fails and does not require the answer to exist.
std::filesystem::path resolve_model_dir(const std::filesystem::path& requested);

}  // namespace quorvantel::paths
