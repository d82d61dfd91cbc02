/*
 * Table-driven tests of parse_markdown_blocks and strip_inline_markup. Each ParseCase pairs
 * Markdown text with the blocks expected in document order, and the parameterised suite runs every
 * case through YieldsBlocks, naming each instance after its case. The cases cover line endings,
 * Unicode white space trimming, bullet and numbered markers, inline markup, and code fences in
 * their opening, closing and unclosed forms. A separate test pins down the order in which bold
 * markers and backticks are stripped.
 */
#include "markdown_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavri::exporter {
namespace {

using K = BlockKind;
using Blocks = std::vector<MarkdownBlock>;

// name becomes the gtest instance suffix, so it must hold only letters, digits and underscores.
struct ParseCase {
    const char* name;
    std::string markdown;
    Blocks expected;
};

// Printing only the name keeps gtest messages short instead of dumping the raw bytes of the case.
std::ostream& operator<<(std::ostream& os, const ParseCase& c) { return os << c.name; }

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

// Kind and text are compared block by block with the index in the message, so a mismatch names the
// block.
TEST_P(ParseTest, YieldsBlocks) {
    const ParseCase& c = GetParam();
    const Blocks got = parse_markdown_blocks(c.markdown);
    // Asserting the size first stops the loop from indexing past either vector.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, c.expected[i].kind) << "block " << i;
        EXPECT_EQ(got[i].text, c.expected[i].text) << "block " << i;
    }
}

// Named UTF-8 sequences for the trimming and marker cases; unicode::trim removes the spaces at
// either end of a line, and kBullet followed by a space is one of the bullet markers.
const std::string kNbsp = "\xC2\xA0", kIdeoSpace = "\xE3\x80\x80", kEmSpace = "\xE2\x80\x83",
                  kBullet = "\xE2\x80\xA2", kNel = "\xC2\x85";

// Fence lines are read as ordinary lines once they open or close, and their backticks are
// stripped, so each leaves an empty piece in the paragraph: in "fence" the lines "```", "beta",
// "```" join as "" + " " + "beta" + " " + "" = " beta ". A fence opens only when a later line
// holds a fence of the same mark, at least as long, alone; in "unclosed_fence_opens_no_block" the
// "```" line becomes an empty paragraph and "# a" a heading. Tildes survive stripping, so "~~~"
// stays in the text.
INSTANTIATE_TEST_SUITE_P(
    Markdown, ParseTest,
    ::testing::Values(
        ParseCase{"empty", "", {}},
        ParseCase{"only_breaks_and_blanks", "\n  \n\t\r\n" + kNbsp + "\n\n", {}},
        ParseCase{"heading_then_paragraph", "# alpha\nbeta", {{K::Heading1, "alpha"}, {K::Paragraph, "beta"}}},
        ParseCase{"crlf", "# alpha\r\nbeta\r\n", {{K::Heading1, "alpha"}, {K::Paragraph, "beta"}}},
        ParseCase{"bullet_markers",
                  "alpha\n- a\n* b\n+ c\n" + kBullet + " d\nbeta",
                  {{K::Paragraph, "alpha"}, {K::Bullet, "a"}, {K::Bullet, "b"}, {K::Bullet, "c"}, {K::Bullet, "d"},
                   {K::Paragraph, "beta"}}},
        ParseCase{"numbered", "12) alpha\n3. beta", {{K::Numbered, "12) alpha"}, {K::Numbered, "3. beta"}}},
        ParseCase{"not_numbered", "1.\n\n1.5 alpha\n\n\xD9\xA1. arabic digit",
                  {{K::Paragraph, "1."}, {K::Paragraph, "1.5 alpha"}, {K::Paragraph, "\xD9\xA1. arabic digit"}}},
        ParseCase{"marker_without_space", "-alpha\n*alpha\n" + kBullet + "alpha",
                  {{K::Paragraph, "-alpha *alpha " + kBullet + "alpha"}}},
        ParseCase{"heading2_bold", "## **alpha**", {{K::Heading2, "alpha"}}},
        ParseCase{"inline_markup", "a `code` and **bold** word", {{K::Paragraph, "a code and bold word"}}},
        ParseCase{"heading_of_markers_only", "# **", {{K::Heading1, ""}}},
        ParseCase{"markers_only_line", "alpha\n**\nbeta", {{K::Paragraph, "alpha  beta"}}},
        ParseCase{"three_number_signs", "\n### alpha\n\n", {{K::Paragraph, "### alpha"}}},
        ParseCase{"number_sign_letter", "#alpha", {{K::Paragraph, "#alpha"}}},
        ParseCase{"fence", "\n```\nbeta\n```\n", {{K::Paragraph, " beta "}}},
        ParseCase{"no_final_line_feed", "alpha\n\n- item", {{K::Paragraph, "alpha"}, {K::Bullet, "item"}}},
        ParseCase{"lines_join", "alpha\nbeta\n\n\n\ngamma", {{K::Paragraph, "alpha beta"}, {K::Paragraph, "gamma"}}},
        ParseCase{"indented_bullet", "    - nested", {{K::Bullet, "nested"}}},
        ParseCase{"unicode_trim", kIdeoSpace + "# " + kEmSpace + "alpha" + kNbsp + kNel,
                  {{K::Heading1, "alpha"}}},
        // A trailing no-break space is trimmed away, so "-" + NBSP is no marker.
        ParseCase{"marker_then_nbsp", "-" + kNbsp, {{K::Paragraph, "-"}}},
        ParseCase{"lone_carriage_return_inside", "al\rpha\r", {{K::Paragraph, "al\rpha"}}},
        ParseCase{"heading_flushes_paragraph", "one\ntwo\n## head\nthree",
                  {{K::Paragraph, "one two"}, {K::Heading2, "head"}, {K::Paragraph, "three"}}},
        ParseCase{"heading2_before_heading1", "## # x", {{K::Heading2, "# x"}}},
        ParseCase{"bullet_text_trimmed_before_strip", "-   ** a **  ", {{K::Bullet, " a "}}},
        ParseCase{"numbered_is_stripped", "1. **bold**", {{K::Numbered, "1. bold"}}},
        ParseCase{"nul_and_invalid_bytes_kept", std::string("a\0b\xFF", 4), {{K::Paragraph, std::string("a\0b\xFF", 4)}}},
        // Lines inside a fenced code block are never headings or items; the fence lines
        // themselves are read as before.
        ParseCase{"fenced_lines_stay_as_typed", "```\n# comment\n## two\n- item\n* star\n1. one\n```",
                  {{K::Paragraph, " # comment ## two - item * star 1. one "}}},
        ParseCase{"after_the_fence_closes", "```sh\n# comment\n```\n# Title\n- item",
                  {{K::Paragraph, "sh # comment "}, {K::Heading1, "Title"}, {K::Bullet, "item"}}},
        ParseCase{"tilde_fence", "~~~\n# c\n~~~\n# h", {{K::Paragraph, "~~~ # c ~~~"}, {K::Heading1, "h"}}},
        ParseCase{"blank_line_inside_a_fence", "```\n# a\n\n- b\n```\n- c",
                  {{K::Paragraph, " # a"}, {K::Paragraph, "- b "}, {K::Bullet, "c"}}},
        ParseCase{"unclosed_fence_opens_no_block", "```\n# a\n\n## b",
                  {{K::Paragraph, ""}, {K::Heading1, "a"}, {K::Heading2, "b"}}},
        ParseCase{"fence_closed_only_by_a_shorter_one", "````\n# a\n```",
                  {{K::Paragraph, ""}, {K::Heading1, "a"}, {K::Paragraph, ""}}},
        ParseCase{"closing_fence_of_the_same_character", "```\n~~~\n# a\n```\n# h",
                  {{K::Paragraph, " ~~~ # a "}, {K::Heading1, "h"}}},
        ParseCase{"closing_fence_at_least_as_long", "````\n```\n# a\n````\n# h",
                  {{K::Paragraph, "  # a "}, {K::Heading1, "h"}}},
        ParseCase{"longer_closing_fence", "```\n# a\n`````\n# h", {{K::Paragraph, " # a "}, {K::Heading1, "h"}}},
        ParseCase{"closing_fence_without_info", "```\n```js\n# a\n```\n# h",
                  {{K::Paragraph, " js # a "}, {K::Heading1, "h"}}},
        ParseCase{"indented_fence", "   ```\n- a\n  ```\n- b", {{K::Paragraph, " - a "}, {K::Bullet, "b"}}},
        ParseCase{"inline_code_line_is_no_fence", "```x```\n# h", {{K::Paragraph, "x"}, {K::Heading1, "h"}}},
        ParseCase{"two_backticks_are_no_fence", "``\n# h", {{K::Paragraph, ""}, {K::Heading1, "h"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Pairs of stars go first, from the left, then backticks: "***" loses its first two stars and
// keeps one, and in "*`*" the stars only touch once the backtick is gone, so "**" survives.
TEST(StripInlineMarkup, Cases) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"***alpha***", "*alpha*"},
        {"****", ""},
        {"***", "*"},
        {"*`*", "**"},
        {"`a` **b** _c_ [d](e) ~f~", "a b _c_ [d](e) ~f~"},
        {"", ""},
    };
    // Streaming in names the failing input.
    for (const auto& [in, out] : cases) EXPECT_EQ(strip_inline_markup(in), out) << in;
}

}  // namespace
}  // namespace kavri::exporter
