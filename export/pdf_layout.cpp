/*
 * Turns parsed blocks into positioned lines for the PDF pages. style_for gives each block kind its
 * font, size, spacing, indent and prefix; metrics_for derives from that style the character width,
 * line height and characters per line; break_lines wraps text on words; layout_blocks walks down
 * from kTop, starting a new page when a line would pass the bottom margin.
 */
#include "pdf_layout.h"

#include "unicode.h"

#include <cmath>

namespace kavri::exporter::pdf_layout {
namespace {

// Body text is 11 pt; its width and line height are fixed constants.
constexpr float kBodyCharWidth = 1.9402779f;
// Used for every 11 pt style (paragraph, bullet, numbered) in place of the size-based formula that
// headings use.
constexpr float kBodyLineHeight = 5.0447226f;

}  // namespace

BlockStyle style_for(BlockKind kind) {
    switch (kind) {
        case BlockKind::Heading1: return {true, 18.0f, 6.0f, 0.0f, ""};
        case BlockKind::Heading2: return {true, 14.0f, 4.0f, 0.0f, ""};
        case BlockKind::Bullet: return {false, 11.0f, 1.0f, 5.0f, "\xE2\x80\xA2 "};
        case BlockKind::Numbered: return {false, 11.0f, 1.0f, 5.0f, ""};
        case BlockKind::Paragraph: break;
    }
    return {false, 11.0f, 2.0f, 0.0f, ""};
}

Metrics metrics_for(BlockKind kind) {
    const BlockStyle s = style_for(kind);
    Metrics m{};
    if (s.size == 11.0f) {
        m.char_width = kBodyCharWidth;
        m.line_height = kBodyLineHeight;
    } else {
        m.char_width = s.size * 0.5f * kMmPerPoint;
        m.line_height = s.size * 1.3f * kMmPerPoint;
    }
    m.prefix_width = static_cast<float>(unicode::length(s.prefix)) * m.char_width;
    // Bullet example: prefix width 2 * 1.9402779 = 3.8805559, and (170 - 5 - 3.8805559) /
    // 1.9402779 floors to 83. A result below 10, or negative, is raised to 10.
    const float quotient = std::floor((kTextWidth - s.indent - m.prefix_width) / m.char_width);
    const std::size_t chars = quotient > 0.0f ? static_cast<std::size_t>(quotient) : 0;
    m.chars_per_line = chars < 10 ? 10 : chars;
    return m;
}

std::vector<std::string> break_lines(std::string_view text, std::size_t chars_per_line) {
    std::vector<std::string> lines;
    std::string current;
    std::size_t current_len = 0;
    for (std::string_view word : unicode::split_words(text)) {
        const std::size_t len = unicode::length(word);
        if (current_len == 0) {
            current.assign(word);
            current_len = len;
        } else if (current_len + 1 + len <= chars_per_line) {
            current += ' ';
            current += word;
            current_len += 1 + len;
        } else {
            lines.push_back(std::move(current));
            current.assign(word);
            current_len = len;
        }
    }
    if (current_len != 0) lines.push_back(std::move(current));
    return lines;
}

Layout layout_blocks(const std::vector<MarkdownBlock>& blocks) {
    Layout out;
    std::size_t page = 0;
    float y = kTop;
    for (const MarkdownBlock& block : blocks) {
        // Empty text takes no space, but blank text still takes its space_before and yields no
        // lines because break_lines finds no words.
        if (block.text.empty()) continue;
        const BlockStyle style = style_for(block.kind);
        const Metrics m = metrics_for(block.kind);
        // space_before comes off before the page check, so a block that moves to a new page loses
        // it and starts at kTop.
        y = y - style.space_before;
        const std::vector<std::string> lines = break_lines(block.text, m.chars_per_line);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (y < m.line_height + kBottom) {
                ++page;
                ++out.pages;
                y = kTop;
            }
            y = y - m.line_height;
            if (i == 0) {
                // Only the first line carries the prefix; later lines shift by prefix_width so
                // bullet text hangs under its first word.
                out.lines.push_back({page, style.bold, style.size, kLeft + style.indent, y,
                                     std::string(style.prefix) + lines[i]});
            } else {
                out.lines.push_back({page, style.bold, style.size, kLeft + style.indent + m.prefix_width, y,
                                     lines[i]});
            }
        }
    }
    return out;
}

}  // namespace kavri::exporter::pdf_layout
