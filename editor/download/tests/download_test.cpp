/*
 * Runs download_verified() end to end against a LoopbackServer and checks what it leaves behind. A
 * typical test serves a Resource, starts an Attempt in its own scratch folder, and then compares
 * the error text, the partial file, the old target and the Range headers that the server logged.
 * expect_sound_run() adds the checks shared by many of the tests, such as progress order and the
 * final rename. All of them rest on archive(), a fixed 300 KiB body, so offsets and digests repeat
 * from run to run. The last two tests call replace_file() and volume_free_bytes() directly.
 */
#include "velmora/download/download.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "velmora/base/fs.hpp"
#include "velmora/base/hash.hpp"
#include "velmora/download/testing/loopback_server.hpp"
#include "velmora/download/testing/test_authority.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::download {
namespace {

using namespace std::chrono_literals;
using testing::LoggedRequest;
using testing::LoopbackServer;
using testing::Resource;
using Progress = std::vector<std::pair<float, std::string>>;

// Expected messages further down spell this label out, so a change here has to be made there too.
constexpr std::string_view kLabel = "Voice A";
// Less than one chunk, so a resume from here and a body cut off here both involve an incomplete
// chunk.
constexpr std::size_t kResumeAt = 100'000;
// Kept bytes that take more than one read to hash, ending mid-chunk.
constexpr std::size_t kLongResumeAt = kChunkBytes + 12'345;

// 300 KiB that no shifted copy of itself matches: the body spans two chunks.
const std::string& archive() {
    // Built on the first call and shared afterwards, so every test sees the same bytes and the
    // reference stays valid for the whole run.
    static const std::string bytes = [] {
        std::string out(std::size_t{300} * 1024, '\0');
        std::uint32_t state = 12345;
        for (char& c : out) {
            // A linear congruential generator that wraps at 32 bits. The top byte is taken because
            // the low bits of such a generator repeat after short periods, which would let shifted
            // copies match.
            state = state * 1103515245U + 12345U;
            c = static_cast<char>(state >> 24);
        }
        return out;
    }();
    return bytes;
}

const std::string& digest() {
    static const std::string hex = base::sha256_hex(archive());
    return hex;
}

std::string upper(std::string text) {
    std::ranges::transform(text, text.begin(),
                           [](char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// A missing file gives nullopt and an empty one gives "", so tests can tell "deleted" from
// "created but nothing arrived".
std::optional<std::string> contents(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path)) {
        return std::nullopt;
    }
    return base::read_file(path).value();
}

std::uint64_t archive_size() {
    return archive().size();
}

// The search goes on after the inserted text, so a replacement that contains the search text
// cannot loop forever.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// One download into a fresh folder, with a recording progress sink.
struct Attempt {
    // Declared first because target and partial are built from it, and members are initialised in
    // order of declaration. It is also destroyed last.
    test_support::ScratchFolder folder;
    std::filesystem::path target = folder / "models" / ".voice.archive";
    std::filesystem::path partial = partial_path(target);
    std::atomic<std::uint8_t> cancel{0};
    Progress progress;
    // Kept apart from progress so that another thread can poll it while the download is still
    // appending to the vector.
    std::atomic<int> reports{0};
    // Captures this, so an Attempt has to stay where it was built. Its atomic members already rule
    // out copying and moving.
    ProgressSink sink = [this](float fraction, std::string_view text) {
        progress.emplace_back(fraction, std::string(text));
        ++reports;
    };

    // Places an older file at the target, which shows later whether a failed download left it
    // alone and a successful one replaced it.
    Attempt() {
        std::filesystem::create_directories(target.parent_path());
        EXPECT_TRUE(base::write_file(target, "old archive"));
    }

    // ASSERT_TRUE returns from this function only; the calling test carries on after a failed
    // write.
    void put_partial(std::string_view bytes) const {
        ASSERT_TRUE(base::write_file(partial, bytes));
    }

    std::expected<void, DownloadError> fetch(const DownloadSpec& spec,
                                             const DownloadOptions& options = {}) {
        return download_verified(spec, target, cancel, sink, options);
    }
};

DownloadSpec spec_for(std::string url) {
    return DownloadSpec{std::string(kLabel), std::move(url), digest(), archive_size()};
}

// What every download checks: each request asked for the raw bytes as
// velmora; transfer fractions stay in [0, 0.9], in order, with their text;
// a success ends at 0.95 "Verified {label}" with the archive in place.
void expect_sound_run(const Attempt& run, const LoopbackServer& server, bool succeeded) {
    // The server's log covers its whole lifetime, so after a second call on the same server the
    // requests of both are checked.
    for (const LoggedRequest& request : server.requests()) {
        EXPECT_EQ(request.accept_encoding, "identity");
        // Spells the product version out, so it has to change together with
        // base::product_version().
        EXPECT_EQ(request.user_agent, "velmora/0.1.0-beta.1");
    }
    std::vector<std::pair<float, std::string>> transfer = run.progress;
    if (succeeded) {
        ASSERT_FALSE(transfer.empty());
        EXPECT_EQ(transfer.back(), (std::pair<float, std::string>{0.95F, "Verified Voice A"}));
        // The closing report is checked and dropped, which leaves only transfer reports for the
        // loop below.
        transfer.pop_back();
        EXPECT_EQ(contents(run.target), archive());
        EXPECT_FALSE(std::filesystem::exists(run.partial));
    } else {
        EXPECT_EQ(contents(run.target), "old archive");
    }
    float last = 0.0F;
    for (const auto& [fraction, text] : transfer) {
        EXPECT_EQ(text, "Downloading Voice A");
        // Rising order is demanded only of a successful run; after a failure a fraction merely has
        // to lie between 0 and 0.9.
        EXPECT_GE(fraction, succeeded ? last : 0.0F);
        EXPECT_LE(fraction, 0.9F);
        last = fraction;
    }
}

// Gives one entry per request, nullopt where no Range header was sent. Comparing the whole vector
// therefore checks the number of requests as well.
std::vector<std::optional<std::string>> ranges_of(const LoopbackServer& server) {
    std::vector<std::optional<std::string>> out;
    for (const LoggedRequest& request : server.requests()) {
        out.push_back(request.range);
    }
    return out;
}

std::string error_text(const std::expected<void, DownloadError>& result) {
    return result ? std::string("success") : result.error().display();
}

TEST(download, partial_path_appends_part_to_the_whole_path) {
    // The suffix is appended to the text of the path and replaces no extension. That is why "dir/"
    // gives a file named ".part" inside the folder, and an empty path gives ".part".
    const std::pair<std::filesystem::path, std::filesystem::path> cases[] = {
        {"x.archive", "x.archive.part"},
        {"models/.a.archive", "models/.a.archive.part"},
        {"/abs/dir/file", "/abs/dir/file.part"},
        {"dir/", "dir/.part"},
        {"", ".part"},
    };
    for (const auto& [target, partial] : cases) {
        EXPECT_EQ(partial_path(target), partial) << target;
    }
}

// One case of the table test below. Each field has a default, so a row names only what matters to
// it: an omitted partial_after demands that no partial file is left, and omitted ranges demand
// that no request was sent.
struct Row {
    std::string name{};
    std::optional<std::string> partial_before{};
    std::function<void(LoopbackServer&)> setup{};  // serves "/file" and whatever the row needs
    std::string path = "/file";
    std::function<void(DownloadSpec&)> edit_spec{};
    std::string result{};  // "success" or the error's display; "{url}" is the DownloadSpec's URL
    std::optional<std::string> partial_after{};
    std::vector<std::optional<std::string>> ranges{};
    // The default of 0 turns this check off.
    float first_fraction_at_least = 0.0F;
};

std::function<void(LoopbackServer&)> serving(const std::function<void(Resource&)>& edit) {
    return [edit](LoopbackServer& server) {
        Resource resource{.body = archive()};
        // Rows that want the plain archive pass nullptr, and calling an empty std::function would
        // throw.
        if (edit) {
            edit(resource);
        }
        server.serve("/file", resource);
    };
}

// Builds the chain /r0, /r1 and so on, whose last link leads to /file. A count of 2 gives /r0 to
// /r1 to /file, which is three requests.
std::function<void(LoopbackServer&)> redirects(int count) {
    return [count](LoopbackServer& server) {
        server.serve("/file", Resource{.body = archive()});
        for (int i = 0; i < count; ++i) {
            const std::string next = i + 1 == count ? "/file" : fmt::format("/r{}", i + 1);
            server.serve(fmt::format("/r{}", i), Resource{.redirect_to = server.url(next)});
        }
    };
}

TEST(download, endings_from_each_partial_file_and_server_behaviour) {
    const std::string prefix = archive().substr(0, kResumeAt);
    std::string garbage(kResumeAt, 'g');
    std::string wrong = archive();
    // Flips a single bit and keeps the length, so the size test passes and only the digest can
    // tell the difference.
    wrong[wrong.size() / 2] ^= 1;
    const std::uint64_t e = archive_size();
    const std::optional<std::string> none;
    const std::optional<std::string> resume = fmt::format("bytes={}-", kResumeAt);
    const std::optional<std::string> long_resume = fmt::format("bytes={}-", kLongResumeAt);
    const std::string too_long =
        fmt::format("downloaded {} bytes for Voice A; expected {}", e + 100, e);

    // For the resumed row the first report must already count the kept bytes: 0.9 * 100,000 /
    // 307,200 is about 0.29. In the redirect rows a chain of n redirects logs n + 1 requests, and
    // both the tenth and the eleventh give 11, because the last redirect of eleven is not
    // followed.
    const Row rows[] = {
        {.name = "a partial file is resumed",
         .partial_before = prefix,
         .setup = serving(nullptr),
         .result = "success",
         .ranges = {resume},
         .first_fraction_at_least = 0.9F * static_cast<float>(kResumeAt) / static_cast<float>(e)},
        {.name = "a partial file longer than one chunk is resumed",
         .partial_before = archive().substr(0, kLongResumeAt),
         .setup = serving(nullptr),
         .result = "success",
         .ranges = {long_resume}},
        {.name = "the digest covers the bytes kept from before",
         .partial_before = std::string(kLongResumeAt, 'k'),
         .setup = serving(nullptr),
         .result = fmt::format(
             "SHA-256 mismatch for Voice A: got {}, expected {}",
             base::sha256_hex(std::string(kLongResumeAt, 'k') + archive().substr(kLongResumeAt)),
             digest()),
         .ranges = {long_resume}},
        {.name = "a server ignoring the range is fetched again from 0",
         .partial_before = garbage,
         .setup = serving([](Resource& r) { r.ignore_range = true; }),
         .result = "success",
         .ranges = {resume}},
        {.name = "a complete partial file with the right digest needs no request",
         .partial_before = archive(),
         .setup = serving(nullptr),
         .result = "success"},
        {.name = "a complete partial file with a wrong digest is deleted",
         .partial_before = wrong,
         .setup = serving(nullptr),
         .result = fmt::format("SHA-256 mismatch for Voice A: got {}, expected {}",
                               base::sha256_hex(wrong), digest())},
        {.name = "a partial file longer than expected is deleted and fetched from 0",
         .partial_before = archive() + "12345",
         .setup = serving(nullptr),
         .result = "success",
         .ranges = {none}},
        {.name = "a digest in upper case matches",
         .setup = serving(nullptr),
         .edit_spec = [](DownloadSpec& s) { s.sha256 = upper(s.sha256); },
         .result = "success",
         .ranges = {none}},
        {.name = "a digest one character short never matches",
         .setup = serving(nullptr),
         .edit_spec = [](DownloadSpec& s) { s.sha256.pop_back(); },
         .result = fmt::format("SHA-256 mismatch for Voice A: got {}, expected {}", digest(),
                               digest().substr(0, 63)),
         .ranges = {none}},
        // An announced length is refused before its body: no byte came.
        {.name = "an announced length past the expected size",
         .setup = serving([](Resource& r) { r.oversize = 100; }),
         .result = fmt::format("downloaded 0 bytes for Voice A; expected {}", e),
         .ranges = {none}},
        {.name = "a chunked body overshooting within its last chunk",
         .setup = serving([](Resource& r) {
             // Chunked coding announces no length, so the excess shows only as bytes arrive:
             // 307,300 come in against 307,200 expected, and the message reports the full count
             // received.
             r.oversize = 100;
             r.chunked = true;
         }),
         .result = too_long,
         .ranges = {none}},
        {.name = "a resumed response announcing another total",
         .partial_before = prefix,
         .setup = serving([](Resource& r) { r.oversize = 100; }),
         .result = fmt::format("downloaded {} bytes for Voice A; expected {}", kResumeAt, e),
         .ranges = {resume}},
        {.name = "an empty whole-file answer truncates the partial file",
         .partial_before = prefix,
         .setup = serving([](Resource& r) {
             // The server answers the range request with the whole file, here empty. The 100,000
             // kept bytes must be dropped before counting, so the error says 0 bytes rather than
             // 100,000.
             r.body.clear();
             r.ignore_range = true;
             r.chunked = true;  // no length announced: the truncation shows
         }),
         .result = fmt::format("downloaded 0 bytes for Voice A; expected {}", e),
         .ranges = {resume}},
        {.name = "status 404 keeps the partial file",
         .partial_before = prefix,
         .setup = serving([](Resource& r) { r.status = 404; }),
         .result = "request {url}: HTTP status 404",
         .partial_after = prefix,
         .ranges = {resume}},
        {.name = "status 416 keeps the partial file",
         .partial_before = prefix,
         .setup = serving([](Resource& r) { r.status = 416; }),
         .result = "request {url}: HTTP status 416",
         .partial_after = prefix,
         .ranges = {resume}},
        {.name = "status 500 creates no partial file",
         .setup = serving([](Resource& r) { r.status = 500; }),
         .result = "request {url}: HTTP status 500",
         .ranges = {none}},
        {.name = "a Content-Range that does not start at the offset appends nothing",
         .partial_before = prefix,
         .setup = serving([](Resource& r) { r.wrong_range_start = true; }),
         .result = fmt::format("request {{url}}: unexpected Content-Range start 0 for offset {}",
                               kResumeAt),
         .partial_after = prefix,
         .ranges = {resume}},
        {.name = "a chunked body",
         .setup = serving([](Resource& r) { r.chunked = true; }),
         .result = "success",
         .ranges = {none}},
        {.name = "two redirects are followed",
         .setup = redirects(2),
         .path = "/r0",
         .result = "success",
         .ranges = {none, none, none}},
        {.name = "ten redirects are followed",
         .setup = redirects(10),
         .path = "/r0",
         .result = "success",
         .ranges = std::vector<std::optional<std::string>>(11)},
        {.name = "an eleventh redirect is the final response",
         .setup = redirects(11),
         .path = "/r0",
         .result = "request {url}: HTTP status 302",
         .ranges = std::vector<std::optional<std::string>>(11)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new server and a new Attempt for each row keep its request log and files free of
        // earlier rows.
        LoopbackServer server;
        row.setup(server);
        Attempt run;
        if (row.partial_before) {
            run.put_partial(*row.partial_before);
        }
        DownloadSpec spec = spec_for(server.url(row.path));
        if (row.edit_spec) {
            row.edit_spec(spec);
        }
        const auto result = run.fetch(spec);
        // The server's URL is known only at run time, so the table holds "{url}" and it is filled
        // in here.
        EXPECT_EQ(error_text(result), replace_all(row.result, "{url}", spec.url));
        EXPECT_EQ(contents(run.partial), row.partial_after);
        EXPECT_EQ(ranges_of(server), row.ranges);
        expect_sound_run(run, server, result.has_value());
        if (row.first_fraction_at_least > 0.0F) {
            ASSERT_FALSE(run.progress.empty());
            EXPECT_GE(run.progress.front().first, row.first_fraction_at_least);
        }
    }
}

TEST(download, an_endless_body_stops_at_the_first_chunk_past_the_expected_size) {
    LoopbackServer server;
    // The excess of 64 MiB is far more than one chunk, so reading the body to its end would break
    // the upper bound below.
    server.serve("/file", Resource{.body = archive(), .oversize = 64ULL << 20, .chunked = true});
    Attempt run;
    const auto result = run.fetch(spec_for(server.url("/file")));
    ASSERT_FALSE(result);
    const auto* mismatch = result.error().get_if<DownloadError::SizeMismatch>();
    ASSERT_NE(mismatch, nullptr) << result.error().display();
    EXPECT_GT(mismatch->actual, archive_size());
    // The size is tested after each chunk, so the count may pass the expected 307,200 by at most
    // one chunk of 262,144, that is 569,344 bytes.
    EXPECT_LE(mismatch->actual, archive_size() + kChunkBytes);
    EXPECT_FALSE(std::filesystem::exists(run.partial));
    EXPECT_EQ(server.requests().size(), 1U);
    expect_sound_run(run, server, false);
}

TEST(download, nothing_is_expected_so_verification_finds_no_partial_file) {
    LoopbackServer server;
    Attempt run;
    DownloadSpec spec = spec_for(server.url("/file"));
    // With nothing expected, an absent partial file already counts as complete. No request is
    // made, and the verification that follows fails on reading a file that was never created.
    spec.expected_size = 0;
    const auto result = run.fetch(spec);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              fmt::format("download I/O: read the size of {}: No such file or directory",
                          base::path_text(run.partial)));
    EXPECT_TRUE(run.progress.empty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(run.partial));
}

TEST(download, a_cancel_before_the_call_deletes_the_partial_file_and_sends_nothing) {
    LoopbackServer server;
    server.serve("/file", Resource{.body = archive()});
    Attempt run;
    run.put_partial(archive().substr(0, kResumeAt));
    run.cancel = 1;
    const auto result = run.fetch(spec_for(server.url("/file")));
    EXPECT_EQ(error_text(result), "download cancelled");
    EXPECT_FALSE(std::filesystem::exists(run.partial));
    // The flag is looked at before any connection is made, yet the partial file of an earlier call
    // is still removed.
    EXPECT_TRUE(server.requests().empty());
    expect_sound_run(run, server, false);
}

TEST(download, a_cancel_while_the_body_is_held_deletes_the_partial_file) {
    LoopbackServer server;
    // Past the first chunk, so that bytes were written before the cancel.
    server.serve("/file", Resource{.body = archive(), .gate_after = kChunkBytes + 1000});
    Attempt run;
    std::thread canceller([&] {
        if (!server.wait_until_held(10s)) {
            return;
        }
        // Cancel once the first chunk is through.
        for (int i = 0; i < 1000 && run.reports == 0; ++i) {
            std::this_thread::sleep_for(5ms);
        }
        run.cancel = 1;
    });
    const auto started = std::chrono::steady_clock::now();
    const auto result = run.fetch(spec_for(server.url("/file")));
    // The thread uses run and server by reference and must be finished before they are checked;
    // destroying a thread that is still joinable would end the process.
    canceller.join();
    EXPECT_EQ(error_text(result), "download cancelled");
    // No more data arrives while the body is held, so the cancel has to be noticed by polling and
    // not by the next chunk.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_FALSE(std::filesystem::exists(run.partial));
    expect_sound_run(run, server, false);
    EXPECT_EQ(run.progress.size(), 1U);  // the first chunk

    // Serving the path again replaces the held resource. The cancel flag stays set until someone
    // clears it, so it is reset before the second call.
    server.serve("/file", Resource{.body = archive()});
    run.cancel = 0;
    run.progress.clear();
    EXPECT_EQ(error_text(run.fetch(spec_for(server.url("/file")))), "success");
    // Two requests, neither with a Range header: the cancelled call left no bytes to resume from.
    EXPECT_EQ(ranges_of(server), (std::vector<std::optional<std::string>>(2)));
}

TEST(download, a_cancel_after_resuming_deletes_the_partial_file_with_its_kept_bytes) {
    // Many kept bytes, and the cancel at the first chunk of the rest.
    std::string big;
    // Makes the body at least four chunks longer than the 32 MiB kept, so there is still data to
    // come when the cancel is raised.
    while (big.size() < (32ULL << 20) + 4 * kChunkBytes) {
        big += archive();
    }
    const std::size_t kept = 32ULL << 20;
    LoopbackServer server;
    server.serve("/file", Resource{.body = big});
    Attempt run;
    run.put_partial(std::string_view(big).substr(0, kept));
    // Replaces the recording sink, so progress stays empty here and only reports is counted.
    // Cancelling from inside the sink fixes the moment exactly: the first chunk after the resume.
    run.sink = [&run](float, std::string_view) {
        ++run.reports;
        run.cancel = 1;
    };
    // spec_for() describes archive(), so the larger body needs a spec of its own.
    const DownloadSpec spec{std::string(kLabel), server.url("/file"), base::sha256_hex(big),
                            big.size()};
    EXPECT_EQ(error_text(run.fetch(spec)), "download cancelled");
    // No second report may follow the cancel, although further chunks were left to receive.
    EXPECT_EQ(run.reports, 1);
    EXPECT_FALSE(std::filesystem::exists(run.partial));
    EXPECT_EQ(contents(run.target), "old archive");
    EXPECT_EQ(ranges_of(server),
              (std::vector<std::optional<std::string>>{fmt::format("bytes={}-", kept)}));
}

TEST(download, the_digest_is_that_of_the_file_on_disk) {
    // More chunks than the writer's ring holds, so that the first is on disk
    // when the last is reported; then the file's first byte goes bad there.
    std::string body;
    while (body.size() < 40 * kChunkBytes) {
        body += archive();
    }
    // Appending whole archives overshoots; cutting back to exactly 40 chunks of 256 KiB, 10 MiB in
    // all, makes the 40th report the last one.
    body.resize(40 * kChunkBytes);
    LoopbackServer server;
    server.serve("/file", Resource{.body = body});
    Attempt run;
    run.sink = [&run](float, std::string_view) {
        if (++run.reports == 40) {
            // Opens the partial file by its path a second time, without truncating it, and
            // overwrites byte 0 behind the download's back.
            const int fd = ::open(run.partial.c_str(), O_WRONLY | O_CLOEXEC);
            // Returns from the lambda only, so a failed open does not end the test at this point.
            ASSERT_GE(fd, 0);
            EXPECT_EQ(::pwrite(fd, "\xA5", 1, 0), 1);
            ::close(fd);
        }
    };
    std::string landed = body;
    landed[0] = '\xA5';
    // If the body already began with this byte, the damage would change nothing and the test would
    // prove nothing.
    ASSERT_NE(landed, body);
    const DownloadSpec spec{std::string(kLabel), server.url("/file"), base::sha256_hex(body),
                            body.size()};
    // The digest reported must be that of the damaged file. A digest taken from the bytes as they
    // arrived would match the spec and let the download succeed.
    EXPECT_EQ(error_text(run.fetch(spec)),
              fmt::format("SHA-256 mismatch for Voice A: got {}, expected {}",
                          base::sha256_hex(landed), spec.sha256));
    EXPECT_EQ(run.reports, 40);
    EXPECT_FALSE(std::filesystem::exists(run.partial));
    EXPECT_TRUE(contents(run.target) == "old archive");  // not 10 MiB in a failure text
}

TEST(download, a_failed_write_ends_the_transfer_as_a_disk_error) {
    // This device accepts an open and fails each write with "No space left on device", which gives
    // a real disk error without filling a disk. Systems without it skip the test.
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    LoopbackServer server;
    server.serve("/file", Resource{.body = archive()});
    Attempt run;
    // Every write to the partial file fails for want of space.
    std::filesystem::create_symlink("/dev/full", run.partial);
    const auto result = run.fetch(spec_for(server.url("/file")));
    EXPECT_EQ(error_text(result), fmt::format("download I/O: write {}: No space left on device",
                                              base::path_text(run.partial)));
    EXPECT_TRUE(std::filesystem::is_symlink(run.partial));  // kept, as after any disk error
    // A single logged request shows that a disk error is not answered by another attempt.
    EXPECT_EQ(server.requests().size(), 1U);
    expect_sound_run(run, server, false);
}

TEST(download, a_broken_body_keeps_every_byte_for_the_next_call) {
    LoopbackServer server;
    // The connection breaks after 100,000 of the 307,200 bytes, before the first chunk is full, so
    // the incomplete chunk has to reach the disk too.
    server.serve("/file", Resource{.body = archive(), .drop_after = kResumeAt});
    Attempt run;
    const std::string url = server.url("/file");
    const auto broken = run.fetch(spec_for(url));
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().is<DownloadError::Io>());
    // Only the start is compared, because the rest of the message is libcurl's own wording.
    EXPECT_THAT(broken.error().display(),
                ::testing::StartsWith("download I/O: receive " + url + ": "));
    EXPECT_EQ(contents(run.partial), archive().substr(0, kResumeAt));
    expect_sound_run(run, server, false);

    server.serve("/file", Resource{.body = archive()});
    // expect_sound_run() expects the progress of a single run, so the reports of the broken call
    // are dropped first.
    run.progress.clear();
    EXPECT_EQ(error_text(run.fetch(spec_for(url))), "success");
    // The first call asks for the whole file, the second only for what is missing from byte
    // 100,000 on.
    EXPECT_EQ(ranges_of(server), (std::vector<std::optional<std::string>>{
                                     std::nullopt, fmt::format("bytes={}-", kResumeAt)}));
    expect_sound_run(run, server, true);
}

TEST(download, a_stalled_body_fails_at_the_stall_limit_and_keeps_what_arrived) {
    struct Case {
        std::string name;
        Resource resource;
        std::string kept;
    };
    // An expected "" means that the partial file exists but is empty: the response was accepted
    // and then no byte followed.
    const Case cases[] = {
        {"stalled after the headers", Resource{.body = archive(), .stall = true}, ""},
        {"stalled mid-body", Resource{.body = archive(), .gate_after = kResumeAt},
         archive().substr(0, kResumeAt)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.serve("/file", c.resource);
        Attempt run;
        const auto started = std::chrono::steady_clock::now();
        const auto result =
            run.fetch(spec_for(server.url("/file")), DownloadOptions{.stall_limit = 1s});
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().is<DownloadError::Io>()) << result.error().display();
        // The limit is 1 s, and a stall may be noticed up to about a second later than that; 5 s
        // leaves room for a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        EXPECT_EQ(contents(run.partial), c.kept);
        expect_sound_run(run, server, false);
    }
}

TEST(download, the_free_space_test_runs_first_and_always) {
    const std::uint64_t e = archive_size();
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::string name;
        std::optional<std::string> partial;
        std::uint64_t expected_size;
        std::uint64_t available;
        std::uint64_t needed;
    };
    // The first case needs 307,200 - 100,000 = 207,200 bytes plus the margin while only the margin
    // is free. The second shows that the margin is demanded even for a complete partial file, and
    // is one byte short of it. In the third a plain sum would wrap round to the margin minus one
    // and pass, so the need has to stop at the largest value.
    const Case cases[] = {
        {"the rest and the margin", archive().substr(0, kResumeAt), e, kFreeSpaceMargin,
         e - kResumeAt + kFreeSpaceMargin},
        {"nothing left to fetch", archive(), e, kFreeSpaceMargin - 1, kFreeSpaceMargin},
        {"the need saturates", std::nullopt, max, max - 1, max},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.serve("/file", Resource{.body = archive()});
        Attempt run;
        if (c.partial) {
            run.put_partial(*c.partial);
        }
        std::filesystem::path asked;
        DownloadOptions options;
        // Stands in for the real volume query and records the folder it was asked about, which has
        // to be that of the target.
        options.free_space = [&](const std::filesystem::path& folder)
            -> std::expected<std::uint64_t, std::error_code> {
            asked = folder;
            return c.available;
        };
        DownloadSpec spec = spec_for(server.url("/file"));
        spec.expected_size = c.expected_size;
        EXPECT_EQ(
            error_text(run.fetch(spec, options)),
            fmt::format("not enough disk space for Voice A: need {} bytes, available {} bytes",
                        c.needed, c.available));
        EXPECT_EQ(asked, run.target.parent_path());
        // A refusal for lack of space leaves the partial file as it was, or absent if there was
        // none, so a later call can still resume.
        EXPECT_EQ(contents(run.partial), c.partial);
        EXPECT_TRUE(server.requests().empty());
    }
}

TEST(download, refused_urls_fail_before_anything_is_sent_to_them) {
    LoopbackServer server;
    server.serve("/file", Resource{.body = archive()});
    // This first hop is allowed and reaches the server; only its target breaks the rule, so that
    // case logs one request.
    server.serve("/away", Resource{.redirect_to = "http://10.0.0.1/file"});
    struct Case {
        std::string url;
        std::string message;
        std::size_t requests;
    };
    const Case cases[] = {
        {"http://10.0.0.1/file", "plain http is allowed only to a loopback host; use https", 0},
        {"ftp://127.0.0.1/file", "URL scheme `ftp` is not allowed; use https", 0},
        {"file:///etc/passwd", "URL scheme `file` is not allowed; use https", 0},
        {server.url("/away"),
         "redirect to http://10.0.0.1/file: plain http is allowed only to a loopback host; use "
         "https",
         1},
    };
    // All cases share one server, whose log keeps growing, so each is judged by the number of
    // requests it added.
    std::size_t before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Attempt run;
        // A few recognisable bytes show that a refused URL neither deletes nor truncates a partial
        // file.
        run.put_partial("kept");
        EXPECT_EQ(error_text(run.fetch(spec_for(c.url))),
                  fmt::format("request {}: {}", c.url, c.message));
        EXPECT_EQ(contents(run.partial), "kept");
        EXPECT_EQ(server.requests().size(), before + c.requests);
        before = server.requests().size();
    }
}

TEST(download, tls_is_verified_against_the_trusted_authority) {
    const testing::TestAuthority authority = testing::make_test_authority();
    // Made in the same way as the server's authority but unrelated to it, so the second case
    // differs only in which of the two is trusted.
    const testing::TestAuthority stranger = testing::make_test_authority();
    LoopbackServer server(testing::ServerOptions{.tls = authority.server});
    server.serve("/file", Resource{.body = archive()});
    struct Case {
        std::string name;
        const testing::TestAuthority* trusted;
        bool succeeds;
    };
    const Case cases[] = {{"the server's authority", &authority, true},
                          {"another authority", &stranger, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Attempt run;
        // A named object, so the trust lasts until the end of the iteration. It is declared after
        // run and therefore ends before the folder that holds its file is removed.
        const testing::TrustedTestAuthority trust(*c.trusted, run.folder / "ca.pem");
        const std::string url = server.url("/file");
        // Makes sure that TLS is really in use; over plain http the first case would pass without
        // testing anything.
        ASSERT_TRUE(url.starts_with("https://"));
        const auto result = run.fetch(spec_for(url));
        if (c.succeeds) {
            EXPECT_EQ(error_text(result), "success");
        } else {
            ASSERT_FALSE(result);
            // The handshake fails before any response, so this is a request error (Http) and not a
            // broken transfer (Io).
            EXPECT_TRUE(result.error().is<DownloadError::Http>());
            EXPECT_THAT(result.error().display(), ::testing::StartsWith("request " + url + ": "));
            EXPECT_THAT(result.error().display(), ::testing::HasSubstr("certificate"));
        }
        expect_sound_run(run, server, c.succeeds);
    }
}

// The environment names a proxy that cannot work, so the download succeeds only if the proxy is
// bypassed. The no_proxy variables are cleared because an entry for the loopback host would give
// the same result for another reason. The environment belongs to the whole process, so the proxy
// variables are removed again at the end.
TEST(download, a_loopback_host_is_never_reached_through_a_proxy) {
    LoopbackServer server;
    server.serve("/file", Resource{.body = archive()});
    // A proxy that refuses every connection.
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    Attempt run;
    EXPECT_EQ(error_text(run.fetch(spec_for(server.url("/file")))), "success");
    ::unsetenv("http_proxy");
    ::unsetenv("HTTPS_PROXY");
}

TEST(download, replace_file_renames_over_a_file_but_not_a_folder) {
    test_support::ScratchFolder folder;
    const auto from = folder.file("new.part", "new");
    const auto to = folder.file("target", "old");
    ASSERT_TRUE(replace_file(from, to));
    EXPECT_EQ(contents(to), "new");
    EXPECT_FALSE(std::filesystem::exists(from));

    const auto again = folder.file("again.part", "again");
    // The inner folder makes "dir" non-empty, and its survival shows that nothing was cleared away
    // to make room for the file.
    std::filesystem::create_directories(folder / "dir" / "inside");
    const auto refused = replace_file(again, folder / "dir");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().op, base::FsOp::Rename);
    // After a refused rename the source must still be in place, or the downloaded bytes would be
    // lost.
    EXPECT_EQ(contents(again), "again");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "dir" / "inside"));
}

TEST(download, volume_free_bytes_reads_the_volume_of_a_folder) {
    test_support::ScratchFolder folder;
    const auto free = volume_free_bytes(folder.path());
    ASSERT_TRUE(free);
    // The exact figure depends on the machine, so the test asks only for a value above zero.
    EXPECT_GT(*free, 0U);
    // A missing folder has to give the system's own error code and not a count of 0, which would
    // look like a full disk.
    EXPECT_EQ(volume_free_bytes(folder / "missing").error(),
              std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace
}  // namespace velmora::download
