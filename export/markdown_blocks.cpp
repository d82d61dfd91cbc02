#include "markdown_blocks.h"

#include "unicode.h"

#include <algorithm>
#include <utility>

namespace kavri::exporter {
namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The bullet markers, in the order they are tried.
constexpr std::string_view kBulletMarkers[] = {"- ", "* ", "+ ", "\xE2\x80\xA2 "};

// One or more ASCII digits directly followed by ". " or ") ".
bool is_numbered(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    if (i == 0 || i + 1 >= line.size()) return false;
    return (line[i] == '.' || line[i] == ')') && line[i + 1] == ' ';
}

// A code fence: three or more backticks or tildes, then an info text (which for backticks
// holds no backtick, else the line is inline code). Indentation was trimmed before.
struct Fence {
    char mark = 0;
    std::size_t length = 0;
};

Fence fence_of(std::string_view line) {
    if (line.empty() || (line[0] != '`' && line[0] != '~')) return {};
    std::size_t n = 0;
    while (n < line.size() && line[n] == line[0]) ++n;
    if (n < 3) return {};
    if (line[0] == '`' && line.find('`', n) != std::string_view::npos) return {};
    return {line[0], n};
}

// A fence line that can close a block: the fence alone.
bool is_closing(const Fence& fence, std::string_view line) { return fence.length > 0 && fence.length == line.size(); }

class Parser {
public:
    // line is trimmed; closable_after(mark) is the length of the longest fence of that mark
    // alone on a line after this one (0 when none).
    template <typename Closable>
    void line(std::string_view line, Closable closable_after) {
        // The lines between two fences are code: never a heading or an item, each is a
        // paragraph line whatever it starts with (an empty one still ends the paragraph).
        // The fence lines themselves are read like any other line, and a fence that nothing
        // closes opens no block.
        if (open_fence_.length > 0) {
            const Fence closing = fence_of(line);
            if (closing.mark == open_fence_.mark && closing.length >= open_fence_.length && is_closing(closing, line)) {
                open_fence_ = {};
            } else if (!line.empty()) {
                return pending_.push_back(strip_inline_markup(line));
            }
        } else if (const Fence opening = fence_of(line); opening.length > 0 && closable_after(opening.mark) >= opening.length) {
            open_fence_ = opening;
        }
        if (starts_with(line, "## ")) return emit(BlockKind::Heading2, after(line, 3));
        if (starts_with(line, "# ")) return emit(BlockKind::Heading1, after(line, 2));
        for (std::string_view marker : kBulletMarkers) {
            if (starts_with(line, marker)) return emit(BlockKind::Bullet, after(line, marker.size()));
        }
        if (line.empty()) return flush();
        if (is_numbered(line)) return emit(BlockKind::Numbered, strip_inline_markup(line));
        pending_.push_back(strip_inline_markup(line));
    }

    std::vector<MarkdownBlock> finish() {
        flush();
        return std::move(blocks_);
    }

private:
    static std::string after(std::string_view line, std::size_t n) {
        return strip_inline_markup(unicode::trim(line.substr(n)));
    }

    void emit(BlockKind kind, std::string text) {
        flush();
        blocks_.push_back({kind, std::move(text)});
    }

    void flush() {
        if (pending_.empty()) return;
        std::string joined;
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            if (i) joined += ' ';
            joined += pending_[i];
        }
        pending_.clear();
        blocks_.push_back({BlockKind::Paragraph, std::move(joined)});
    }

    std::vector<std::string> pending_;
    std::vector<MarkdownBlock> blocks_;
    Fence open_fence_;
};

}  // namespace

std::vector<MarkdownBlock> parse_markdown_blocks(std::string_view markdown) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < markdown.size()) {
        std::size_t lf = markdown.find('\n', start);
        if (lf == std::string_view::npos) lf = markdown.size();
        std::string_view line = markdown.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r' && lf < markdown.size()) line.remove_suffix(1);
        lines.push_back(unicode::trim(line));
        start = lf + 1;
    }
    // From the end: the longest closing fence of each mark after each line.
    std::vector<std::pair<std::size_t, std::size_t>> closable(lines.size() + 1, {0, 0});
    for (std::size_t i = lines.size(); i-- > 0;) {
        closable[i] = closable[i + 1];
        const Fence fence = fence_of(lines[i]);
        if (!is_closing(fence, lines[i])) continue;
        auto& longest = fence.mark == '`' ? closable[i].first : closable[i].second;
        longest = std::max(longest, fence.length);
    }
    Parser parser;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& after = closable[i + 1];
        parser.line(lines[i], [&after](char mark) { return mark == '`' ? after.first : after.second; });
    }
    return parser.finish();
}

std::string strip_inline_markup(std::string_view text) {
    std::string no_bold;
    no_bold.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '*' && i + 1 < text.size() && text[i + 1] == '*') {
            i += 2;
        } else {
            no_bold += text[i++];
        }
    }
    std::string out;
    out.reserve(no_bold.size());
    for (char c : no_bold) {
        if (c != '`') out += c;
    }
    return out;
}

}  // namespace kavri::exporter
