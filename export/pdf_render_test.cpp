// The PDF as other tools see it: qpdf's structural check, poppler's text, page
// count, fonts and information.
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

namespace kavri::exporter::testing {
namespace {

// Words separated by single spaces, whatever white space the tool put between them.
std::string words_of(const std::string& text) {
    std::string out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out += (out.empty() ? "" : " ") + w;
    return out;
}

std::string pdftotext(const std::string& path, int first = 0, int last = 0) {
    std::string cmd = "pdftotext -enc UTF-8";
    if (first) cmd += " -f " + std::to_string(first) + " -l " + std::to_string(last);
    const ToolResult r = run_tool(cmd + " " + shell_quote(path) + " -");
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
}

int page_count(const std::string& path) {
    const ToolResult r = run_tool("pdfinfo " + shell_quote(path));
    std::smatch m;
    if (r.status != 0 || !std::regex_search(r.output, m, std::regex("Pages:\\s+(\\d+)"))) return -1;
    return std::stoi(m[1]);
}

void expect_qpdf_clean(const std::string& path) {
    const ToolResult r = run_tool("qpdf --check " + shell_quote(path));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("No syntax or stream encoding errors"), std::string::npos) << r.output;
}

TEST(PdfRender, TextRoundTripsThroughPoppler) {
    ScratchDir dir;
    const std::string path = dir.chosen("doc.pdf");
    const std::string md =
        "# Main **title**\n"
        "\n"
        "A paragraph with `code`, caf\xC3\xA9, 5 \xE2\x82\xAC and (parens) back\\slash.\n"
        "It continues \xE2\x80\x9Cquoted\xE2\x80\x9D here.\n"
        "\n"
        "## Second\n"
        "- bullet one\n"
        "2) numbered two\n"
        "Arrow \xE2\x86\x92 and \xD0\x96 cannot be set.\n";
    const Answer a = pdf_to(md, path);
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, "null");
    EXPECT_EQ(a.count, 1);
    expect_qpdf_clean(path);
    EXPECT_EQ(words_of(pdftotext(path)),
              "Main title A paragraph with code, caf\xC3\xA9, 5 \xE2\x82\xAC and (parens) back\\slash. "
              "It continues \xE2\x80\x9Cquoted\xE2\x80\x9D here. Second \xE2\x80\xA2 bullet one 2) numbered two "
              "Arrow ? and ? cannot be set.");
}

TEST(PdfRender, DocumentInformationFontsAndLayers) {
    ScratchDir dir;
    const std::string path = dir.chosen("info.pdf");
    std::string md = "# Head\n\nbody\n";
    for (int i = 0; i < 80; ++i) md += "\nparagraph " + std::to_string(i) + "\n";
    ASSERT_TRUE(pdf_to(md, path).ok);
    expect_qpdf_clean(path);

    const ToolResult info = run_tool("pdfinfo " + shell_quote(path));
    EXPECT_NE(info.output.find("Title:           Kavri export"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info.output;
    const int pages = page_count(path);
    EXPECT_EQ(pages, 3);

    // Both standard fonts, WinAnsi, not embedded.
    const ToolResult fonts = run_tool("pdffonts " + shell_quote(path));
    EXPECT_TRUE(std::regex_search(fonts.output, std::regex("Times-Roman\\s+Type 1\\s+WinAnsi\\s+no"))) << fonts.output;
    EXPECT_TRUE(std::regex_search(fonts.output, std::regex("Times-Bold\\s+Type 1\\s+WinAnsi\\s+no"))) << fonts.output;

    // One named layer per page: "Layer 1" on the first, "Layer" on each later one.
    const std::string bytes = read_file(path);
    auto count = [&](const std::string& needle) {
        std::size_t n = 0;
        for (auto pos = bytes.find(needle); pos != std::string::npos; pos = bytes.find(needle, pos + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("/Type /OCG /Name (Layer 1)"), 1u);
    EXPECT_EQ(count("/Type /OCG /Name (Layer)"), static_cast<std::size_t>(pages - 1));
}

TEST(PdfRender, EmptyMarkdownGivesOneBlankPage) {
    for (const std::string md : {"", "\n\n   \n", "# **\n## `` \n"}) {
        ScratchDir dir;
        const std::string path = dir.chosen("empty.pdf");
        const Answer a = pdf_to(md, path);
        ASSERT_TRUE(a.ok) << a.json;
        expect_qpdf_clean(path);
        EXPECT_EQ(page_count(path), 1);
        EXPECT_EQ(words_of(pdftotext(path)), "");
    }
}

// 120 paragraphs of 20 nine-letter words: 8 words fit a line of 87 characters (8 * 9 + 7 = 79,
// a ninth would make 89), so each paragraph is lines of 8, 8 and 4 words.
TEST(PdfRender, PageCountFollowsTheLayout) {
    std::string md;
    std::string last_word;
    for (int p = 0; p < 120; ++p) {
        for (int w = 0; w < 20; ++w) {
            char word[16];
            std::snprintf(word, sizeof word, "p%03dx%04d", p, w);
            md += (w ? " " : "") + std::string(word);
            last_word = word;
        }
        md += "\n\n";
    }
    // The rules, worked through by hand: 2 mm before each paragraph, 11 pt * 1.3 lines,
    // a new page when a line's top would pass below 20 mm + one line.
    const double line = 11 * 1.3 * 0.3527778;
    double y = 277;
    int expected_pages = 1;
    for (int p = 0; p < 120; ++p) {
        y -= 2;
        for (int l = 0; l < 3; ++l) {
            if (y < line + 20) {
                ++expected_pages;
                y = 277;
            }
            y -= line;
        }
    }
    ScratchDir dir;
    const std::string path = dir.chosen("long.pdf");
    ASSERT_TRUE(pdf_to(md, path).ok);
    expect_qpdf_clean(path);
    ASSERT_EQ(page_count(path), expected_pages);
    const std::string last_page = pdftotext(path, expected_pages, expected_pages);
    EXPECT_NE(last_page.find(last_word), std::string::npos);
    // A line of the first page holds exactly its 8 words.
    EXPECT_NE(pdftotext(path, 1, 1).find("p000x0000 p000x0001 p000x0002 p000x0003 p000x0004 p000x0005 "
                                         "p000x0006 p000x0007\n"),
              std::string::npos);
}

}  // namespace
}  // namespace kavri::exporter::testing
