#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::discord_presence::testing {

// A peer playing the Discord desktop program on a real Unix socket, serving
// one connection at a time.
class FakeDiscord {
  public:
    enum class Behaviour {
        Answer,             // a ready reply to every handshake
        NeverAnswer,        // reads everything, answers nothing
        HugeReplyHeader,    // answers a handshake with a header announcing 2^31 bytes
        CloseAfterPublish,  // the first connection is closed after its first publish
        NeverRead,          // accepts and then does nothing at all
    };

    struct Received {
        int connection = 0;  // 0 for the first accepted connection
        std::uint32_t opcode = 0;
        std::string payload;
    };

    FakeDiscord(std::filesystem::path socket, Behaviour behaviour);
    ~FakeDiscord();
    FakeDiscord(const FakeDiscord&) = delete;
    FakeDiscord& operator=(const FakeDiscord&) = delete;

    // Waits until `count` frames have arrived, or the time-out; the frames so far.
    std::vector<Received> wait_for_frames(
        std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until `count` connections have been closed by the client.
    bool wait_for_closed(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    int connections() const;

  private:
    void serve();
    void serve_connection(int fd, int connection);
    void record(Received frame);

    std::filesystem::path socket_;
    Behaviour behaviour_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> frames_;
    int accepted_ = 0;
    int closed_ = 0;
    std::thread thread_;
};

// The activity a received SET_ACTIVITY frame sets: its details, or a clear.
std::string activity_details(const FakeDiscord::Received& frame);  // "" for a clear
bool is_clear(const FakeDiscord::Received& frame);

}  // namespace velmora::discord_presence::testing
