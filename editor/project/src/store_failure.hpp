#pragma once

#include <expected>
#include <utility>

#include "velmora/project/error.hpp"
#include "velmora/store/project_store.hpp"

namespace velmora::project {

// A store result with its failure as `Store`, for VELMORA_TRY.
template <class T>
std::expected<T, ProjectError> store_failure(store::StoreResult<T> result) {
    if (!result) {
        return std::unexpected(ProjectError::Store{std::move(result.error())});
    }
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

}  // namespace velmora::project
