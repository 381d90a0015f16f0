// GCC 12 at -O2 takes the StemTemplateError moved out of a failed rendering
// for maybe uninitialised; it is not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "velmora/stem_export/stem_name.hpp"

#include <fmt/format.h>

#include <functional>
#include <map>
#include <utility>

#include "velmora/base/text.hpp"
#include "velmora/base/try.hpp"
#include "velmora/base/unicode.hpp"

namespace velmora::stem_export {

namespace {

constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";
constexpr std::string_view kWav = ".wav";

// Unicode category Cc.
bool is_control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// Slashes are not listed: check_raw_template refuses them in the template, and
// sanitize_substitution replaces them itself.
bool is_forbidden_in_name(char32_t c) {
    switch (c) {
        case U'"':
        case U'*':
        case U':':
        case U'<':
        case U'>':
        case U'?':
        case U'|':
            return true;
        default:
            return false;
    }
}

// Returns a view into text, which must outlive it. Input of dots and spaces alone gives an empty
// view.
std::string_view trim_trailing_dots_and_spaces(std::string_view text) {
    const std::size_t last = text.find_last_not_of(". ");
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

bool ends_with_wav(std::string_view name) {
    // The length test comes first, as the subtraction would wrap for a shorter name.
    return name.size() >= kWav.size() &&
           base::equals_ignore_ascii_case(name.substr(name.size() - kWav.size()), kWav);
}

// Runs before expansion, so a slash inside braces counts too: "{{a/b}}" is PathSeparators, not
// UnknownExpression. An empty template passes here and ends as EmptyFileName in render_stem_name.
std::expected<void, StemTemplateError> check_raw_template(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    if (text[0] == '/' || text[0] == '\\' || (text.size() >= 2 && text[1] == ':')) {
        return std::unexpected(StemTemplateError::AbsolutePath{});
    }
    if (text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos) {
        return std::unexpected(StemTemplateError::PathSeparators{});
    }
    return {};
}

std::expected<std::string, StemTemplateError> expand(std::string_view text,
                                                     const StemNameContext& context) {
    std::string out;
    std::string_view rest = text;
    // Only rest is searched, and values go straight to out, so braces in a project name are never
    // read as an expression.
    for (std::size_t open = rest.find(kOpen); open != std::string_view::npos;
         open = rest.find(kOpen)) {
        // A lone brace ahead of an expression passes: "a}{{channel}}" works, while "{{channel}}a}"
        // fails after the loop.
        out.append(rest.substr(0, open));
        // Takes the nearest close, so "{{{project}}}" yields the expression "{project", which is
        // unknown.
        const std::size_t close = rest.find(kClose, open + kOpen.size());
        if (close == std::string_view::npos) {
            return std::unexpected(StemTemplateError::UnbalancedExpression{});
        }
        const std::string_view expression =
            rest.substr(open + kOpen.size(), close - open - kOpen.size());
        // In "{{channel {{project}}" the first close belongs to the second open, so the text found
        // is "channel {{project".
        if (expression.find(kOpen) != std::string_view::npos) {
            return std::unexpected(StemTemplateError::UnbalancedExpression{});
        }
        if (expression == "project") {
            out += sanitize_substitution(context.project);
        } else if (expression == "channel") {
            out += sanitize_substitution(context.channel);
        } else if (expression == "channel_number") {
            out += fmt::format("{}", static_cast<unsigned>(context.channel_number));
        } else {
            return std::unexpected(StemTemplateError::UnknownExpression{std::string(expression)});
        }
        rest.remove_prefix(close + kClose.size());
    }
    // No "{{" is left here, so any brace is a stray one.
    if (rest.find_first_of("{}") != std::string_view::npos) {
        return std::unexpected(StemTemplateError::UnbalancedExpression{});
    }
    out.append(rest);
    return out;
}

}  // namespace

std::expected<std::string, StemTemplateError> render_stem_name(std::string_view template_text,
                                                               const StemNameContext& context) {
    VELMORA_TRY_VOID(check_raw_template(template_text));
    VELMORA_TRY(const std::string expanded, expand(template_text, context));
    // Substituted values can hold none of these any more: this catches the
    // template's own text.
    for (const base::CodePoint cp : base::code_points(expanded)) {
        // Invalid bytes are not tested and stay in the name.
        if (cp.valid && (is_control(cp.value) || is_forbidden_in_name(cp.value))) {
            return std::unexpected(StemTemplateError::PathSeparators{});
        }
    }
    // name is a view into expanded, which has to stay alive until the return copies it.
    std::string_view name = trim_trailing_dots_and_spaces(base::trim(expanded));
    // Repeats so that the suffix ends up there once: "Lead .WAV.wav" becomes "Lead .WAV", then
    // "Lead". A bare ".wav" is cut to nothing.
    while (ends_with_wav(name)) {
        name = trim_trailing_dots_and_spaces(name.substr(0, name.size() - kWav.size()));
    }
    if (name.empty()) {
        return std::unexpected(StemTemplateError::EmptyFileName{});
    }
    if (is_windows_device_name(name)) {
        return std::unexpected(StemTemplateError::ReservedName{std::string(name)});
    }
    return std::string(name) + std::string(kWav);
}

std::string sanitize_substitution(std::string_view value) {
    std::string replaced;
    // A code point gives either one byte or its own bytes, so the result never outgrows the input.
    replaced.reserve(value.size());
    for (const base::CodePoint cp : base::code_points(value)) {
        const bool bad = cp.valid && (is_control(cp.value) || is_forbidden_in_name(cp.value) ||
                                      cp.value == U'/' || cp.value == U'\\');
        if (bad) {
            replaced.push_back('_');
        } else {
            // Copies the source bytes, which keeps multi-byte characters and invalid bytes as they
            // were.
            replaced.append(value.substr(cp.offset, cp.size));
        }
    }
    // " a/b. " ends as "a_b", and " . " as an empty string.
    return std::string(trim_trailing_dots_and_spaces(base::trim(replaced)));
}

bool is_windows_device_name(std::string_view file_name) {
    // Without a dot, find returns npos and substr takes the whole name.
    const std::string_view stem =
        trim_trailing_dots_and_spaces(file_name.substr(0, file_name.find('.')));
    if (stem.empty()) {
        return false;
    }
    const std::string upper = base::to_ascii_upper(stem);
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") {
        return true;
    }
    // The length test also guards the access to upper[3].
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
           upper[3] >= '1' && upper[3] <= '9';
}

// A failure drops the names made so far. With no channels the template is never rendered, so even
// a faulty one gives an empty list.
std::expected<std::vector<StemName>, StemTemplateError> name_stems(
    std::string_view template_text, std::string_view project,
    std::span<const StemChannel> channels) {
    std::vector<StemName> names;
    names.reserve(channels.size());
    std::map<std::string, std::string, std::less<>> by_lower_case;
    // One context serves all channels: the project stays, the other two fields are set anew on
    // each pass.
    StemNameContext context{std::string(project), {}, 1};
    for (const StemChannel& channel : channels) {
        context.channel = channel.display_name;
        context.channel_number = channel.number;
        VELMORA_TRY(std::string file_name, render_stem_name(template_text, context));
        // try_emplace leaves an existing entry alone, so earlier points at the first name: after
        // "Lead.wav", "LEAD.wav" meets the same key "lead.wav" and "Lead.wav" is reported. The map
        // takes a copy of file_name, which is moved into names only afterwards.
        const auto [earlier, added] =
            by_lower_case.try_emplace(base::to_lower(file_name), file_name);
        if (!added) {
            return std::unexpected(StemTemplateError::DuplicateName{earlier->second});
        }
        names.push_back(
            {fmt::format("voice-{}", static_cast<unsigned>(channel.number)), std::move(file_name)});
    }
    return names;
}

}  // namespace velmora::stem_export
