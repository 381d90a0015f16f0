#pragma once

// How long the engine client waits: the reply deadline of each request kind,
// the waiting slice, and the shutdown wait. Tests scale them down.

#include <array>
#include <chrono>
#include <cstddef>
#include <variant>

#include "velmora/studio/records.hpp"

namespace velmora::engine {

inline constexpr std::size_t kRequestKindCount = std::variant_size_v<studio::RequestKind::Value>;

struct ExchangeTimings {
    using Duration = std::chrono::milliseconds;

    // The longest silence allowed while a request waits, by request kind in
    // wire order; every answer belonging to the request starts it again.
    std::array<Duration, kRequestKindCount> deadlines{
        std::chrono::seconds(10),   // Handshake
        std::chrono::seconds(600),  // EnsureStage
        std::chrono::seconds(600),  // PreviewTimingPitch
        std::chrono::seconds(120),  // RegenerateF0
        std::chrono::seconds(30),   // DescribeArtifact
        std::chrono::seconds(600),  // ModelLoad
        std::chrono::seconds(600),  // ModelKeepAlive
        std::chrono::seconds(600),  // ExportMix
        std::chrono::seconds(30),   // CancelJob
        std::chrono::seconds(2),    // Shutdown
        std::chrono::seconds(600),  // ModelSectionsLoad
        std::chrono::seconds(600),  // ModelSectionsUnload
        std::chrono::seconds(600),  // ModelSectionsKeepAlive
        std::chrono::seconds(600),  // EnsureStems
    };
    // The longest single wait for an event: cancellation is polled and log
    // lines are forwarded at least this often.
    Duration slice = std::chrono::milliseconds(50);
    // After Shutdown, how long the child may take to exit before it is
    // killed, and how often its exit is polled meanwhile.
    Duration shutdown_wait = std::chrono::seconds(2);
    Duration exit_poll = std::chrono::milliseconds(20);

    [[nodiscard]] Duration deadline(const studio::RequestKind& kind) const {
        return deadlines[kind.index()];
    }
    // The deadline of kind K, for setting it.
    template <class K>
    Duration& deadline_of() {
        return deadlines[studio::RequestKind(K{}).index()];
    }
};

}  // namespace velmora::engine
