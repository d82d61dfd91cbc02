/*
 * Checks the PDF writer directly and through render_pdf: string escaping, the standard-font check,
 * text positions in points read after qpdf expands the file, and identical bytes for equal input
 * with a fixed timestamp.
 */
#include "pdf_writer.h"
#include "render.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <regex>

namespace kavri::exporter::testing {
namespace {

TEST(PdfWriter, LiteralStringsAreEscaped) {
    // Control bytes come out as three-digit octal, and bytes above 0x7F pass through untouched.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "(plain)"},
        {"a(b)c", "(a\\(b\\)c)"},
        {"back\\slash", "(back\\\\slash)"},
        {std::string("\r\n\t\0", 4), "(\\015\\012\\011\\000)"},
        {"\x95 \xE9", "(\x95 \xE9)"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(pdf::literal_string(in), out);
    EXPECT_EQ(pdf::text_string("Kavri export"), "(Kavri export)");
    // U+00E9 is not printable ASCII, so text_string switches to hex UTF-16BE behind the FE FF
    // mark.
    EXPECT_EQ(pdf::text_string("\xC3\xA9"), "<FEFF00E9>");
}

TEST(PdfWriter, OnlyStandardFontsAreAdded) {
    pdf::Document doc("t", 210, 297, "Layer 1");
    EXPECT_TRUE(doc.add_builtin_font("Times-Roman").font);
    const pdf::FontResult bad = doc.add_builtin_font("Comic Sans");
    EXPECT_FALSE(bad.font);
    EXPECT_EQ(bad.error, "not a standard PDF font: Comic Sans");
}

// The drawing operators, read back from the uncompressed file: millimetres become points.
TEST(PdfWriter, TextIsPlacedInPoints) {
    ScratchDir dir;
    const std::string path = (dir.path() / "in.pdf").string();
    const std::string qdf = (dir.path() / "out.pdf").string();
    const Rendered r = render_pdf("# Head\n\n- item");
    ASSERT_TRUE(r.bytes);
    write_file(path, *r.bytes);
    // --qdf with object streams disabled rewrites the file with uncompressed content streams, so
    // the drawing operators can be read as text.
    const ToolResult q = run_tool("qpdf --qdf --object-streams=disable " + shell_quote(path) + " " + shell_quote(qdf));
    ASSERT_EQ(q.status, 0) << q.output;
    const std::string text = read_file(qdf);

    // Captures the font number, size, x, y and shown string of each BT block. Exactly two matches
    // are expected, one per Markdown line.
    const std::regex op("/F(\\d) (\\d+) Tf\\n([0-9.]+) ([0-9.]+) Td\\n\\((.*)\\) Tj");
    std::vector<std::smatch> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), op); it != std::sregex_iterator(); ++it) {
        found.push_back(*it);
    }
    ASSERT_EQ(found.size(), 2u);
    const double pt = 72.0 / 25.4;
    // Heading: bold (second font), 18 pt, at x 20 mm and baseline 277 - 6 - 8.255001 mm.
    EXPECT_EQ(found[0][1], "2");
    EXPECT_EQ(found[0][2], "18");
    EXPECT_NEAR(std::stod(found[0][3]), 20 * pt, 1e-3);
    EXPECT_NEAR(std::stod(found[0][4]), 262.745 * pt, 1e-3);
    EXPECT_EQ(found[0][5], "Head");
    // Bullet: regular, 11 pt, x 25 mm, the bullet as WinAnsi 0x95.
    EXPECT_EQ(found[1][1], "1");
    EXPECT_EQ(found[1][2], "11");
    EXPECT_NEAR(std::stod(found[1][3]), 25 * pt, 1e-3);
    EXPECT_NEAR(std::stod(found[1][4]), (262.745 - 1 - 5.0447226) * pt, 1e-3);
    EXPECT_EQ(found[1][5], "\\225 item");  // qpdf writes the byte 0x95 in octal
    // Each page's text sits in its named layer.
    EXPECT_NE(text.find("/OC /L0 BDC"), std::string::npos);
}

TEST(PdfWriter, SameMarkdownSameFile) {
    const std::string md = "# A\n\n" + std::string(5000, 'x') + " y\n- z\n";
    // Both renders use the same timestamp, so the dates and the identifier hashed from them match,
    // and the bytes must be equal.
    EXPECT_EQ(render_pdf(md, 1700000000).bytes, render_pdf(md, 1700000000).bytes);
}

}  // namespace
}  // namespace kavri::exporter::testing
