/*
 * Tests the failure chain, a list of messages from the outermost context to the root cause, and
 * how component errors turn into one. Small sample errors supply a display text and, where they
 * have one, a source, which the conversion follows link by link. Results can be given a context
 * too, which touches only the failing ones.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <system_error>

#include "velmora/base/error.hpp"

namespace {

using namespace velmora::base;

TEST(FailureChain, DisplayAndReport) {
    const Failure root("permission denied");
    const Failure chain = Failure("open project", Failure("read metadata", root));
    EXPECT_EQ(chain.messages(),
              (std::vector<std::string>{"open project", "read metadata", "permission denied"}));
    EXPECT_EQ(chain.message(), "open project");
    EXPECT_EQ(chain.root_cause(), "permission denied");
    EXPECT_EQ(chain.display(), "open project: read metadata: permission denied");
    EXPECT_EQ(fmt::format("{}", chain), chain.display());
    // Several causes are numbered from 0, outermost first; a single cause, as in the next check,
    // gets no number.
    EXPECT_EQ(chain.report(),
              "open project\n"
              "\n"
              "Caused by:\n"
              "    0: read metadata\n"
              "    1: permission denied");

    EXPECT_EQ(Failure("render failed", root).report(),
              "render failed\n\nCaused by:\n    permission denied");
    EXPECT_EQ(root.report(), "permission denied");
    EXPECT_EQ(root.display(), "permission denied");
}

// The second line of a cause must be indented like its first, or it would look like text outside
// the list.
TEST(FailureChain, MultiLineMessagesStayIndented) {
    const Failure f("outer", Failure("first line\nsecond line"));
    EXPECT_EQ(f.report(), "outer\n\nCaused by:\n    first line\n    second line");
}

TEST(FailureChain, ContextAddsTheOutermostMessage) {
    Failure f("root");
    // Called on a named object, context changes it in place; on a moved one, the result can
    // initialise a new failure. Each call puts its message in front.
    f.context("middle");
    const Failure g = std::move(f).context("outer");
    EXPECT_EQ(g.display(), "outer: middle: root");
    EXPECT_EQ(Failure::from_messages({}).display(), "");
}

// A small component error in the style every component uses.
struct NotFound {
    std::string item;
    std::string display() const { return fmt::format("artifact not found: {}", item); }
    bool operator==(const NotFound&) const = default;
};
// Its text already includes the code's message and its source is the same code, so that message
// appears twice in a chain.
struct Io {
    std::error_code code;
    std::string display() const { return fmt::format("project I/O error: {}", code.message()); }
    std::error_code source() const { return code; }
    bool operator==(const Io&) const = default;
};
class StoreError : public ErrorVariant<NotFound, Io> {
  public:
    using ErrorVariant::ErrorVariant;
};

struct Wrapped {
    int phrase;
    StoreError inner;
    std::string display() const { return fmt::format("failed to render phrase {}", phrase); }
    // Points into this object, so it is valid only as long as the object lives.
    const StoreError* source() const { return &inner; }
};

TEST(FailureChain, FromComponentErrors) {
    const StoreError not_found = NotFound{"track `voice-1`"};
    EXPECT_TRUE(not_found.is<NotFound>());
    EXPECT_EQ(not_found.get_if<NotFound>()->item, "track `voice-1`");
    EXPECT_EQ(not_found.get_if<Io>(), nullptr);
    EXPECT_EQ(not_found.display(), "artifact not found: track `voice-1`");
    EXPECT_EQ(fmt::format("{}", not_found), "artifact not found: track `voice-1`");
    // NotFound has no source, so its chain is a single message.
    EXPECT_EQ(to_failure(not_found).messages().size(), 1u);
    EXPECT_EQ(not_found, StoreError(NotFound{"track `voice-1`"}));
    EXPECT_NE(not_found, StoreError(NotFound{"track `voice-2`"}));

    const auto enoent = std::make_error_code(std::errc::no_such_file_or_directory);
    const StoreError io = Io{enoent};
    const Failure io_chain = to_failure(io);
    EXPECT_EQ(
        io_chain.messages(),
        (std::vector<std::string>{"project I/O error: " + enoent.message(), enoent.message()}));

    // Three levels unfold here: the wrapper's text, the Io text inside the variant, and the error
    // code's own message, all behind the added context.
    const Wrapped wrapped{3, io};
    EXPECT_EQ(with_context("render", wrapped).display(),
              "render: failed to render phrase 3: project I/O error: " + enoent.message() + ": " +
                  enoent.message());
    EXPECT_EQ(to_failure(std::error_code{}).messages().size(), 1u);  // no cause: one empty text
}

// A good value passes through unchanged. The void result shows that a failure gets the context in
// front of its own text.
TEST(FailureChain, WithContextOnResults) {
    const std::expected<int, StoreError> ok = 7;
    const Result<int> passed = with_context(ok, "open project");
    ASSERT_TRUE(passed);
    EXPECT_EQ(*passed, 7);

    const std::expected<void, StoreError> failed = std::unexpected(NotFound{"snapshot `7`"});
    const Result<> wrapped = with_context(failed, "restore snapshot");
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error().display(), "restore snapshot: artifact not found: snapshot `7`");
}

}  // namespace
