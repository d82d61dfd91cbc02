#pragma once
// The line-based Markdown subset both exports render: two heading levels, bullet
// items, numbered items and paragraphs. Lines inside a fenced code block are paragraph
// lines whatever they start with.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::exporter {

enum class BlockKind : std::uint8_t {
    Paragraph = 0,
    Heading1 = 1,
    Heading2 = 2,
    Bullet = 3,
    Numbered = 4,
};

struct MarkdownBlock {
    BlockKind kind;
    std::string text;  // inline markup already stripped; may be empty or blank

    bool operator==(const MarkdownBlock&) const = default;
};

// Splits the text into blocks in document order. Never fails.
std::vector<MarkdownBlock> parse_markdown_blocks(std::string_view markdown);

// Removes every "**" (left to right, no overlap), then every backtick.
std::string strip_inline_markup(std::string_view text);

}  // namespace kavri::exporter
