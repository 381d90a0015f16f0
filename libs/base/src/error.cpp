/*
 * Keeps an error as a list of messages, the outermost first and each cause after what it led to.
 * Wrapping a failure puts the new message at the front; display() joins the list with colons,
 * while report() sets the causes out below the first message.
 */
#include "velmora/base/error.hpp"

namespace velmora::base {

Failure::Failure(std::string message, Failure cause) {
    messages_.reserve(cause.messages_.size() + 1);
    messages_.push_back(std::move(message));
    for (std::string& m : cause.messages_) {
        messages_.push_back(std::move(m));
    }
}

Failure Failure::from_messages(std::vector<std::string> messages) {
    Failure failure;
    failure.messages_ = std::move(messages);
    // display() and report() take front() unchecked, so an empty list gets one empty message.
    if (failure.messages_.empty()) {
        failure.messages_.emplace_back();
    }
    return failure;
}

Failure& Failure::context(std::string message) & {
    messages_.insert(messages_.begin(), std::move(message));
    return *this;
}

// On a temporary the messages move into the result, so chained calls copy none of them.
Failure Failure::context(std::string message) && {
    messages_.insert(messages_.begin(), std::move(message));
    return std::move(*this);
}

std::string Failure::display() const {
    std::string out = messages_.front();
    for (std::size_t i = 1; i < messages_.size(); ++i) {
        out.append(": ");
        out.append(messages_[i]);
    }
    return out;
}

namespace {

// Appends `message`, each line after its first indented by `indent` spaces.
void append_indented(std::string& out, std::string_view message, std::size_t indent) {
    std::size_t start = 0;
    while (true) {
        const std::size_t end = message.find('\n', start);
        out.append(message.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return;
        }
        out.push_back('\n');
        out.append(indent, ' ');
        start = end + 1;
    }
}

}  // namespace

std::string Failure::report() const {
    std::string out;
    append_indented(out, messages_.front(), 0);
    if (messages_.size() == 1) {
        return out;
    }
    out.append("\n\nCaused by:");
    // A lone cause goes without a number.
    const bool numbered = messages_.size() > 2;
    for (std::size_t i = 1; i < messages_.size(); ++i) {
        out.append("\n    ");
        std::size_t indent = 4;
        if (numbered) {
            // Causes count from 0, and a cause's further lines align behind its number: "0: "
            // indents them by 4 + 3 = 7 spaces, "10: " by 8.
            const std::string number = fmt::format("{}: ", i - 1);
            out.append(number);
            indent += number.size();
        }
        append_indented(out, messages_[i], indent);
    }
    return out;
}

}  // namespace velmora::base
