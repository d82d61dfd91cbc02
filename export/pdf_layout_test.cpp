/*
 * Tests the PDF layout against hand-worked numbers: the metrics of each block kind, greedy line
 * breaking counted in code points, baselines of a first line and across page breaks, hanging
 * bullet text, empty and blank blocks, and that two layouts of the same blocks match. Floats are
 * compared with EXPECT_FLOAT_EQ or a small tolerance, since the layout arithmetic is single
 * precision.
 */
#include "pdf_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavri::exporter::pdf_layout {
namespace {

using K = BlockKind;

TEST(PdfLayoutMetrics, MatchTheStyleTable) {
    struct Row {
        K kind;
        float char_width, line_height, prefix_width;
        std::size_t chars;
    };
    // Heading1 example: 18 * 0.5 * 0.3527778 = 3.1750002 mm per character, and floor(170 /
    // 3.1750002) = 53; Numbered gives floor(165 / 1.9402779) = 85.
    const Row rows[] = {
        {K::Heading1, 3.1750002f, 8.255001f, 0.0f, 53},
        {K::Heading2, 2.4694448f, 6.4205556f, 0.0f, 68},
        {K::Paragraph, 1.9402779f, 5.0447226f, 0.0f, 87},
        {K::Bullet, 1.9402779f, 5.0447226f, 3.8805559f, 83},
        {K::Numbered, 1.9402779f, 5.0447226f, 0.0f, 85},
    };
    for (const Row& r : rows) {
        const Metrics m = metrics_for(r.kind);
        SCOPED_TRACE(static_cast<int>(r.kind));
        EXPECT_FLOAT_EQ(m.char_width, r.char_width);
        EXPECT_FLOAT_EQ(m.line_height, r.line_height);
        EXPECT_FLOAT_EQ(m.prefix_width, r.prefix_width);
        EXPECT_EQ(m.chars_per_line, r.chars);
    }
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(PdfLineBreaking, Cases) {
    struct Case {
        std::string text;
        std::size_t width;
        std::vector<std::string> lines;
    };
    // 43 + 1 + 43 = 87 fills a paragraph line exactly, the boundary of the <= test in break_lines.
    const std::string w87 = repeat("a", 43) + " " + repeat("b", 43);  // 87 characters
    // In the last case the multi-byte separators split words and the line is rebuilt with single
    // spaces: "one two" is 7, and adding " three" would make 13 > 10.
    const std::vector<Case> cases = {
        {"", 87, {}},
        {" \t\xC2\xA0 ", 87, {}},
        {"  alpha   beta\tgamma  ", 87, {"alpha beta gamma"}},
        {w87, 87, {w87}},
        {w87 + " c", 87, {w87, "c"}},
        {repeat("a", 43) + " " + repeat("b", 44), 87, {repeat("a", 43), repeat("b", 44)}},  // 88 characters
        {"x " + repeat("y", 100) + " z", 87, {"x", repeat("y", 100), "z"}},
        // Code points, not bytes: 43 two-byte letters twice still fit in 87.
        {repeat("\xC3\xA9", 43) + " " + repeat("\xC3\xA9", 43), 87,
         {repeat("\xC3\xA9", 43) + " " + repeat("\xC3\xA9", 43)}},
        {repeat("\xC3\xA9", 43) + " " + repeat("\xC3\xA9", 44), 87, {repeat("\xC3\xA9", 43), repeat("\xC3\xA9", 44)}},
        {"one\xE2\x80\x83two\xE3\x80\x80three", 10, {"one two", "three"}},
    };
    for (const Case& c : cases) EXPECT_EQ(break_lines(c.text, c.width), c.lines) << c.text;
}

TEST(PdfLayout, FirstHeadingBaseline) {
    const Layout l = layout_blocks({{K::Heading1, "Title"}});
    ASSERT_EQ(l.lines.size(), 1u);
    // 277 - 6 space_before - 8.255001 line height = 262.745.
    EXPECT_FLOAT_EQ(l.lines[0].y, 262.745f);
    EXPECT_FLOAT_EQ(l.lines[0].x, 20.0f);
    EXPECT_TRUE(l.lines[0].bold);
    EXPECT_EQ(l.lines[0].size, 18.0f);
}

TEST(PdfLayout, LongParagraphFillsFiftyLinesPerPage) {
    // 120 lines of 87 characters each.
    std::string text;
    for (int i = 0; i < 120; ++i) text += (i ? " " : "") + repeat("w", 87);
    const Layout l = layout_blocks({{K::Paragraph, text}});
    ASSERT_EQ(l.lines.size(), 120u);
    EXPECT_EQ(l.pages, 3u);
    std::size_t per_page[3] = {};
    for (const auto& line : l.lines) ++per_page[line.page];
    EXPECT_EQ(per_page[0], 50u);
    EXPECT_EQ(per_page[1], 50u);
    EXPECT_EQ(per_page[2], 20u);
    EXPECT_NEAR(l.lines[0].y, 269.95529f, 1e-4);
    EXPECT_NEAR(l.lines[49].y, 22.76387f, 1e-4);
    EXPECT_NEAR(l.lines[50].y, 271.95528f, 1e-4);
    EXPECT_NEAR(l.lines[100].y, 271.95528f, 1e-4);
}

TEST(PdfLayout, BulletHangsNumberedDoesNot) {
    const std::string words = repeat("word ", 40);
    const Layout l = layout_blocks({{K::Bullet, words}, {K::Numbered, "1. " + words}});
    std::vector<PlacedLine> bullet, numbered;
    // Lines go to numbered from the first one starting with "1. " onward; all earlier lines go to
    // bullet.
    for (const auto& line : l.lines) (line.text.rfind("1. ", 0) == 0 || !numbered.empty() ? numbered : bullet).push_back(line);
    ASSERT_GE(bullet.size(), 2u);
    ASSERT_GE(numbered.size(), 2u);
    EXPECT_EQ(bullet[0].text.rfind("\xE2\x80\xA2 word", 0), 0u);
    // Both kinds indent 5 mm, so first lines sit at 20 + 5; bullet continuation lines add the
    // prefix width, 25 + 3.8805559 = 28.880556.
    EXPECT_FLOAT_EQ(bullet[0].x, 25.0f);
    EXPECT_NEAR(bullet[1].x, 28.880556f, 1e-5);
    EXPECT_EQ(bullet[1].text.rfind("word", 0), 0u);
    for (const auto& line : numbered) EXPECT_FLOAT_EQ(line.x, 25.0f);
}

TEST(PdfLayout, EmptyAndBlankBlocks) {
    // An empty block takes no space; a blank one takes its space before but draws nothing.
    const Layout empty = layout_blocks({{K::Heading1, ""}, {K::Paragraph, "x"}});
    ASSERT_EQ(empty.lines.size(), 1u);
    // The empty heading is skipped entirely, so only the paragraph's 2 mm and one line come off
    // kTop.
    EXPECT_FLOAT_EQ(empty.lines[0].y, 277.0f - 2.0f - 5.0447226f);

    const Layout blank = layout_blocks({{K::Heading1, "   "}, {K::Paragraph, "x"}});
    ASSERT_EQ(blank.lines.size(), 1u);
    // The blank heading still takes its 6 mm, though it draws no line.
    EXPECT_FLOAT_EQ(blank.lines[0].y, 277.0f - 6.0f - 2.0f - 5.0447226f);
    EXPECT_EQ(layout_blocks({}).pages, 1u);
}

TEST(PdfLayout, BlockMovedToNewPageLosesItsSpaceBefore) {
    // Each one-line paragraph takes 2 + 5.0447 mm. After 36 of them y = 23.39; the 37th
    // subtracts its 2 mm first (21.39 < 25.04), so it opens page 2 at 277 - 5.0447.
    std::vector<MarkdownBlock> blocks(37, {K::Paragraph, "x"});
    const Layout l = layout_blocks(blocks);
    EXPECT_EQ(l.pages, 2u);
    EXPECT_EQ(l.lines[35].page, 0u);
    EXPECT_EQ(l.lines[36].page, 1u);
    EXPECT_NEAR(l.lines[36].y, 271.95528f, 1e-4);
}

TEST(PdfLayout, SameInputSameLayout) {
    const std::vector<MarkdownBlock> blocks = parse_markdown_blocks("# A\n\ntext " + repeat("more ", 300) + "\n- b\n");
    // Positions are compared with exact equality, not a tolerance.
    const Layout a = layout_blocks(blocks), b = layout_blocks(blocks);
    ASSERT_EQ(a.lines.size(), b.lines.size());
    for (std::size_t i = 0; i < a.lines.size(); ++i) {
        EXPECT_EQ(a.lines[i].text, b.lines[i].text);
        EXPECT_EQ(a.lines[i].y, b.lines[i].y);
        EXPECT_EQ(a.lines[i].page, b.lines[i].page);
    }
}

}  // namespace
}  // namespace kavri::exporter::pdf_layout
