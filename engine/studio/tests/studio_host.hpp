#pragma once

// run_stdio on a thread of the test program, driven over two real pipes the
// way the editor drives the engine process.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "pipes.hpp"
#include "quorvantel/studio/server.hpp"
#include "velmora/base/error.hpp"
#include "velmora/studio/codec.hpp"
#include "velmora/studio/fd_io.hpp"

namespace quorvantel::studio::test {

namespace vs = velmora::studio;

class StudioHost {
  public:
    explicit StudioHost(std::filesystem::path project) : project_(std::move(project)) {
        vs::ignore_sigpipe();
    }
    StudioHost(const StudioHost&) = delete;
    StudioHost& operator=(const StudioHost&) = delete;
    ~StudioHost() {
        if (thread_.joinable()) {
            input_.close_write();
            thread_.join();
        }
        // Studio mode's stdin reader is detached (the program ends with
        // _exit) and may still be inside read() on the input after studio
        // mode returned, until it sees the end: that read end stays open
        // until the test program ends, so that a file or folder the test
        // opens next never takes its number under the reader.
        input_.release_read();
    }

    void start() {
        thread_ =
            std::thread([this] { result_ = run_stdio(project_, input_.read, output_.write); });
    }

    void send(const vs::Request& request) {
        ASSERT_TRUE(pipes::write_all(input_.write, pipes::framed(request)));
    }
    void send_bytes(const vs::Bytes& bytes) { ASSERT_TRUE(pipes::write_all(input_.write, bytes)); }

    // The next event, or nothing when none arrives within the limit or the
    // stream ends.
    std::optional<vs::Event> next(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        pollfd ready{output_.read, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(limit.count())) <= 0) {
            return std::nullopt;
        }
        vs::FdSource source(output_.read);
        auto frame = vs::read_frame(source);
        if (!frame || !frame->has_value()) {
            return std::nullopt;
        }
        auto event = vs::decode_event(**frame);
        EXPECT_TRUE(event.has_value());
        if (!event) {
            return std::nullopt;
        }
        return std::move(*event);
    }

    // Events up to and including the first of kind K (at most `limit` waiting
    // for each).
    template <class K>
    std::vector<vs::Event> until() {
        std::vector<vs::Event> events;
        while (auto event = next()) {
            const bool last = event->kind.holds<K>();
            events.push_back(std::move(*event));
            if (last) {
                return events;
            }
        }
        ADD_FAILURE() << "the stream ended before the awaited event";
        return events;
    }

    // Ends the input and waits for studio mode to return; the events written
    // meanwhile stay readable.
    velmora::base::Result<void> finish() {
        input_.close_write();
        thread_.join();
        return result_.value_or(velmora::base::Result<void>());
    }

    // Every event still to be read, once studio mode has returned.
    std::vector<vs::Event> rest() {
        output_.close_write();
        auto read = pipes::read_events(output_.read);
        EXPECT_TRUE(read.clean_end);
        return std::move(read.events);
    }

    // Waits until the reader thread has taken every byte sent so far, then a
    // little longer for it to act on the last frame.
    void wait_until_read() {
        for (int tries = 0; tries < 2000; ++tries) {
            int pending = 0;
            if (::ioctl(input_.read, FIONREAD, &pending) != 0 || pending == 0) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    void close_events() { output_.close_read(); }
    // Ends the input, as an editor that went away would, without waiting.
    void close_input() { input_.close_write(); }

  private:
    std::filesystem::path project_;
    pipes::Pipe input_;
    pipes::Pipe output_;
    std::thread thread_;
    std::optional<velmora::base::Result<void>> result_;
};

}  // namespace quorvantel::studio::test
