#pragma once
// Page layout of the PDF export: A4 pages, block styles, line breaking on a
// fixed character width, and page breaks at the bottom limit. All arithmetic is
// single precision; positions are millimetres from the lower left corner.

#include "markdown_blocks.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::exporter::pdf_layout {

inline constexpr float kPageWidth = 210.0f;
inline constexpr float kPageHeight = 297.0f;
inline constexpr float kLeft = 20.0f;
inline constexpr float kTextWidth = 170.0f;
inline constexpr float kTop = 277.0f;
inline constexpr float kBottom = 20.0f;
inline constexpr float kMmPerPoint = 0.3527778f;

struct BlockStyle {
    bool bold;               // Times-Bold, else Times-Roman
    float size;              // points
    float space_before;      // mm
    float indent;            // mm
    std::string_view prefix; // drawn before the first line
};

struct Metrics {
    float char_width;     // mm
    float line_height;    // mm
    float prefix_width;   // mm
    std::size_t chars_per_line;
};

BlockStyle style_for(BlockKind kind);
Metrics metrics_for(BlockKind kind);

// Greedy line breaking on words; lengths in code points. A word longer than the
// line stands alone.
std::vector<std::string> break_lines(std::string_view text, std::size_t chars_per_line);

struct PlacedLine {
    std::size_t page;   // 0-based
    bool bold;
    float size;
    float x;
    float y;            // baseline
    std::string text;   // prefix included on a first line
};

struct Layout {
    std::size_t pages = 1;
    std::vector<PlacedLine> lines;
};

Layout layout_blocks(const std::vector<MarkdownBlock>& blocks);

}  // namespace kavri::exporter::pdf_layout
