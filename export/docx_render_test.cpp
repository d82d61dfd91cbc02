// The DOCX as word processors see it: python-docx (and LibreOffice where installed)
// open it and give back the paragraphs and their formatting.
#include "render.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace kavri::exporter::testing {
namespace {

// Prints the document as JSON: the section and, per paragraph, its text and formatting.
constexpr const char* kReader = R"PY(
import json, sys, zipfile, docx
import xml.etree.ElementTree as ET
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    for name in z.namelist():
        ET.fromstring(z.read(name))  # every part is well-formed XML
d = docx.Document(sys.argv[1])
assert d.core_properties.created is not None
s = d.sections[0]
out = {"section": [s.page_width.twips, s.page_height.twips, s.top_margin.twips, s.right_margin.twips,
                   s.bottom_margin.twips, s.left_margin.twips, s.header_distance.twips, s.footer_distance.twips],
       "paragraphs": []}
for p in d.paragraphs:
    f = p.paragraph_format
    runs = p.runs
    r = runs[0] if runs else None
    out["paragraphs"].append({
        "text": p.text,
        "style": p.style.name,
        "runs": len(runs),
        "bold": bool(r is not None and r.bold),
        "cs": r is not None and "<w:bCs/>" in r._r.xml,
        "size": r.font.size.pt * 2 if r is not None and r.font.size else 0,
        "left": f.left_indent.twips if f.left_indent is not None else None,
        "first": f.first_line_indent.twips if f.first_line_indent is not None else None,
    })
print(json.dumps(out))
)PY";

// Runs the reader script on the file and parses the JSON it prints; a reader failure is recorded
// as a test failure, with the script's output.
nlohmann::json read_docx(const std::string& path) {
    // The script is written once per process, to a path holding the pid, so test processes running
    // side by side each have their own copy.
    static const std::string script = [] {
        const std::string p = (std::filesystem::temp_directory_path() /
                               ("kavri-export-read-docx-" + std::to_string(::getpid()) + ".py"))
                                  .string();
        write_file(p, kReader);
        return p;
    }();
    const ToolResult r = run_tool("/usr/bin/python3 " + shell_quote(script) + " " + shell_quote(path));
    EXPECT_EQ(r.status, 0) << r.output;
    // On failure this returns a null json, so a caller's at() throws and gtest ends the test
    // rather than comparing against nothing.
    return r.status == 0 ? nlohmann::json::parse(r.output) : nlohmann::json();
}

std::string docx_of(const ScratchDir& dir, const std::string& markdown) {
    const std::string path = dir.chosen("doc.docx");
    const auto error = export_docx(markdown, path);
    // The message dereferences the error, but gtest only builds it when the check fails, that is,
    // when there is an error to show.
    EXPECT_EQ(error, std::nullopt) << *error;
    return path;
}

TEST(DocxRender, BlocksBecomeFormattedParagraphs) {
    ScratchDir dir;
    // Markers for headings, bold and code are stripped from the text, and a line break inside a
    // paragraph becomes a space, as the wanted texts show.
    const nlohmann::json doc = read_docx(docx_of(dir,
                                                 "# Title **one**\n"
                                                 "## Sub\n"
                                                 "Body `text`\ngoes on\n"
                                                 "- alpha\n"
                                                 "2) beta\n"
                                                 "\n"
                                                 "** **\n"
                                                 "\n"
                                                 "```\n"  // an empty paragraph: skipped
                                                 "\n"
                                                 "# **\n"  // an empty heading: skipped
                                                 "last"));
    struct Want {
        std::string text;
        bool bold;
        double size;
        nlohmann::json left, first;
    };
    // Sizes are half-points, because the script doubles the point size: 32 is 16 pt, 26 is 13 pt,
    // 22 is 11 pt. Both list items share the same left and first-line indents in twips; only the
    // dash item gains a prefix, while the numbered one keeps its own text.
    const std::vector<Want> want = {
        {"Title one", true, 32, nullptr, nullptr},
        {"Sub", true, 26, nullptr, nullptr},
        {"Body text goes on", false, 22, nullptr, nullptr},
        {"\xE2\x80\xA2 alpha", false, 22, 284, -200},
        {"2) beta", false, 22, 284, -200},
        {" ", false, 22, nullptr, nullptr},  // a blank block still makes its paragraph
        {"last", false, 22, nullptr, nullptr},
    };
    const auto& paragraphs = doc.at("paragraphs");
    // The count is asserted first because the loop below indexes paragraphs by position.
    ASSERT_EQ(paragraphs.size(), want.size()) << doc.dump(1);
    for (std::size_t i = 0; i < want.size(); ++i) {
        const auto& p = paragraphs[i];
        SCOPED_TRACE(p.dump());
        EXPECT_EQ(p["text"], want[i].text);
        EXPECT_EQ(p["style"], "Normal");
        EXPECT_EQ(p["runs"], 1);
        EXPECT_EQ(p["bold"], want[i].bold);
        // The complex-script bold flag must follow the plain bold flag, so bold text carries both.
        EXPECT_EQ(p["cs"], want[i].bold);
        EXPECT_EQ(p["size"].get<double>(), want[i].size);
        EXPECT_EQ(p["left"], want[i].left);
        EXPECT_EQ(p["first"], want[i].first);
    }
}

TEST(DocxRender, EmptyMarkdownGivesAnEmptyA4Body) {
    // Nothing at all, whitespace-only lines, and an empty heading followed by an empty code fence
    // all give a body with no paragraphs.
    for (const std::string md : {"", "\n \n", "# **\n```\n"}) {
        ScratchDir dir;
        const nlohmann::json doc = read_docx(docx_of(dir, md));
        EXPECT_TRUE(doc.at("paragraphs").empty()) << doc.dump();
        // The values follow the script's order: page width and height, then top, right, bottom and
        // left margins, then header and footer distances, all in twips.
        EXPECT_EQ(doc.at("section"), nlohmann::json({11906, 16838, 1985, 1701, 1701, 1701, 851, 992}));
    }
}

TEST(DocxRender, TextIsEscapedAndForbiddenCharactersDropped) {
    struct Case {
        std::string markdown, text;
    };
    // XML-significant characters and a closing tag come back as plain text. Control bytes other
    // than tab and carriage return are dropped, so the second case gives abcd; its explicit length
    // of 8 keeps every byte in the string.
    const std::vector<Case> cases = {
        {"<a> & \"b\" 'c' </w:t>", "<a> & \"b\" 'c' </w:t>"},
        {std::string("a\x01" "b\x0B" "c\x1F" "d", 8), "abcd"},
        {"x\xEF\xBF\xBEy\xEF\xBF\xBFz", "xyz"},                   // U+FFFE, U+FFFF
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},                 // malformed UTF-8 becomes U+FFFD
        {"tab\tin\rside", "tab\tin\rside"},
        {"\xF0\x9F\x99\x82 caf\xC3\xA9 \xE2\x86\x92", "\xF0\x9F\x99\x82 caf\xC3\xA9 \xE2\x86\x92"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const nlohmann::json doc = read_docx(docx_of(dir, c.markdown));
        ASSERT_EQ(doc.at("paragraphs").size(), 1u) << c.markdown;
        EXPECT_EQ(doc["paragraphs"][0]["text"], c.text) << c.markdown;
    }
}

TEST(DocxRender, ManyParagraphsKeepTheirOrder) {
    std::string md;
    // Every third block is a list item, so the order check also spans prefixed and plain
    // paragraphs; the blank line after each one keeps every block its own paragraph.
    for (int i = 0; i < 500; ++i) md += (i % 3 == 0 ? "- item " : "para ") + std::to_string(i) + "\n\n";
    ScratchDir dir;
    const nlohmann::json doc = read_docx(docx_of(dir, md));
    ASSERT_EQ(doc.at("paragraphs").size(), 500u);
    for (int i = 0; i < 500; ++i) {
        const std::string want = (i % 3 == 0 ? "\xE2\x80\xA2 item " : "para ") + std::to_string(i);
        EXPECT_EQ(doc["paragraphs"][i]["text"], want);
    }
}

TEST(DocxRender, LibreOfficeOpensIt) {
    const ToolResult which = run_tool("command -v soffice || command -v libreoffice");
    // A machine without the office suite skips this check instead of failing it.
    if (which.status != 0) GTEST_SKIP() << "LibreOffice is not installed";
    // command -v prints the path followed by a newline, which is trimmed before the path is used
    // as the command.
    std::string office = which.output;
    while (!office.empty() && office.back() == '\n') office.pop_back();
    ScratchDir dir;
    const std::string path = docx_of(dir, "# Heading\n\nBody & more\n- item\n");
    // A user profile inside the scratch directory keeps the conversion away from any existing
    // office profile.
    const std::string profile = "file://" + (dir.path() / "profile").string();
    const ToolResult r = run_tool(shell_quote(office) + " -env:UserInstallation=" + profile +
                                  " --headless --convert-to txt:Text --outdir " + shell_quote(dir.path().string()) +
                                  " " + shell_quote(path));
    ASSERT_EQ(r.status, 0) << r.output;
    // The converter names its output after the input, so doc.docx becomes doc.txt in the output
    // directory.
    const std::string text = read_file((dir.path() / "doc.txt").string());
    EXPECT_NE(text.find("Heading"), std::string::npos) << text;
    EXPECT_NE(text.find("Body & more"), std::string::npos) << text;
    EXPECT_NE(text.find("\xE2\x80\xA2 item"), std::string::npos) << text;
}

}  // namespace
}  // namespace kavri::exporter::testing
