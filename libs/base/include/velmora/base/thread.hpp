#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace velmora::base {

// The longest thread name the operating system keeps (Linux: 16 bytes with
// the terminating NUL).
inline constexpr std::size_t kOsThreadNameMax = 15;

// The name as the operating system gets it: at most kOsThreadNameMax bytes,
// cut so that no UTF-8 character is split.
std::string os_thread_name(std::string_view name);

// Names the calling thread: the OS name is the truncated form, the full name
// is kept for logs and reports (current_thread_name).
void set_current_thread_name(std::string_view name);

// The full name given by set_current_thread_name; empty for an unnamed thread.
std::string_view current_thread_name();

// The size of the thread's fixed copy of its name, terminating NUL included.
inline constexpr std::size_t kFixedThreadNameSize = 128;

// The same name from a fixed NUL-terminated copy, for a signal handler: it
// neither allocates nor locks. Names longer than kFixedThreadNameSize - 1
// bytes are cut so that no UTF-8 character is split; "" for an unnamed thread.
const char* current_thread_name_signal_safe();

// Starts a thread that names itself before it runs `body`.
template <class F>
std::thread spawn_named_thread(std::string name, F&& body) {
    return std::thread([name = std::move(name), body = std::forward<F>(body)]() mutable {
        set_current_thread_name(name);
        std::move(body)();
    });
}

// Runs work(i) for every i below `count` on up to `workers` threads of its
// own, each named `name`, while the calling thread waits: a thread takes the
// next index as it finishes one. done(i) runs on the calling thread as each
// work(i) ends, in the order they end, never two at once. With at most one
// worker or one item (or when no thread can be started) all of it runs on
// the calling thread, in index order: work(0), done(0), work(1), … Neither
// function may throw. Returns when every done(i) has returned.
void run_side_by_side(std::string_view name, std::size_t count, std::size_t workers,
                      const std::function<void(std::size_t)>& work,
                      const std::function<void(std::size_t)>& done);

}  // namespace velmora::base
