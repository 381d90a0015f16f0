#pragma once

#include <utility>

#include "velmora/base/unique_fd.hpp"
#include "velmora/engine/engine_child.hpp"
#include "velmora/studio/fd_io.hpp"

namespace velmora::engine {

// The child's standard input and the buffered writer over it.
struct EngineChild::RequestPipe {
    explicit RequestPipe(base::UniqueFd fd) : fd(std::move(fd)), writer(this->fd.get()) {}

    base::UniqueFd fd;
    studio::FdWriter writer;
};

}  // namespace velmora::engine
