/*
 * Keeps a thread's name in several forms and shares numbered work items among named threads.
 * Setting a name stores the full text, a shortened copy in a fixed array and another given to the
 * system. The work runner has its threads claim indices from an atomic counter and pass finished
 * ones through a locked list to the calling thread, which does the reporting.
 */
#include "velmora/base/thread.hpp"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

namespace velmora::base {

namespace {

thread_local std::string full_thread_name;
// Constant-initialised, so reading it needs no TLS initialiser call.
thread_local std::array<char, kFixedThreadNameSize> fixed_thread_name{};

// At most `max` bytes of `name`, stepping back over UTF-8 continuation bytes
// so the cut falls between characters.
std::string_view utf8_prefix(std::string_view name, std::size_t max) {
    if (name.size() <= max) {
        return name;
    }
    std::size_t cut = max;
    // name[cut] is the first byte left out; if it is a continuation byte, the cut splits a
    // character. For "abcé" and max 4 that byte is A9, so the cut moves back to 3 and leaves
    // "abc".
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) {
        --cut;
    }
    return name.substr(0, cut);
}

}  // namespace

std::string os_thread_name(std::string_view name) {
    return std::string(utf8_prefix(name, kOsThreadNameMax));
}

void set_current_thread_name(std::string_view name) {
    full_thread_name = std::string(name);
    // One byte less than the array, so that the terminator written below stays inside it.
    const std::string_view kept = utf8_prefix(name, kFixedThreadNameSize - 1);
    std::memcpy(fixed_thread_name.data(), kept.data(), kept.size());
    fixed_thread_name[kept.size()] = '\0';
    std::string os_name = os_thread_name(name);
    // Only fails for names longer than the limit, which os_thread_name rules out.
    (void)::pthread_setname_np(::pthread_self(), os_name.c_str());
}

// The view points into this thread's own string, so it holds only until the name is set again or
// the thread ends.
std::string_view current_thread_name() {
    return full_thread_name;
}

// Hands out the fixed array without allocating or touching the std::string; it reads as empty
// until the thread is named.
const char* current_thread_name_signal_safe() {
    return fixed_thread_name.data();
}

// Calls `work` once for each index below `count` and `done` on the calling thread after that
// item's work. With several threads `done` follows the order of finishing, not of the indices, and
// `work` must bear being run concurrently.
void run_side_by_side(std::string_view name, std::size_t count, std::size_t workers,
                      const std::function<void(std::size_t)>& work,
                      const std::function<void(std::size_t)>& done) {
    const std::size_t threads = std::min(workers, count);
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            work(i);
            done(i);
        }
        return;
    }
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::size_t> finished;  // guarded by `mutex`
    std::atomic<std::size_t> next{0};
    const auto body = [&] {
        // fetch_add gives each index to one thread only; a thread stops when it draws an index at
        // or past `count`.
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            work(i);
            {
                const std::scoped_lock lock(mutex);
                finished.push_back(i);
            }
            ended.notify_one();
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        try {
            pool.push_back(spawn_named_thread(std::string(name), body));
        } catch (const std::system_error&) {
            break;  // no more threads: the ones running share the items
        }
    }
    // Not one thread could be started, so the caller does all the items itself; the loop below
    // then finds them already in `finished`.
    if (pool.empty()) {
        body();
    }
    std::vector<std::size_t> batch;
    for (std::size_t reported = 0; reported < count;) {
        {
            std::unique_lock lock(mutex);
            ended.wait(lock, [&] { return !finished.empty(); });
            // `batch` is empty here, so the swap also empties the shared list. `done` then runs
            // without the lock and does not hold up the workers.
            batch.swap(finished);
        }
        for (const std::size_t i : batch) {
            done(i);
            ++reported;
        }
        batch.clear();
    }
    // The workers use the mutex, counter and list of this call by reference, so they must have
    // ended before it returns.
    for (std::thread& thread : pool) {
        thread.join();
    }
}

}  // namespace velmora::base
