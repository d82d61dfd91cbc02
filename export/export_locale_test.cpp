// The exported files do not depend on the process locale: GTK takes the locale from
// the environment, and a comma-decimal locale must not leak into PDF or DOCX numbers.
#include "render.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <regex>
#include <cstdlib>
#include <string>

namespace kavri::exporter::testing {
namespace {

// Builds a German locale (decimal comma) into a scratch folder with localedef and makes
// it the process locale for the test; the C locale comes back afterwards.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string target = (dir_.path() / "de_DE.UTF-8").string();
        const ToolResult made = run_tool("localedef -i de_DE -f UTF-8 " + shell_quote(target));
        ASSERT_EQ(made.status, 0) << "localedef (Debian package locales) failed: " << made.output;
        ASSERT_EQ(setenv("LOCPATH", dir_.path().c_str(), 1), 0);
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    }
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
    ScratchDir dir_;
};

const std::time_t kWhen = 1'700'000'000;

struct Doc {
    const char* name;
    const char* markdown;
};

const Doc kDocs[] = {
    {"heading and paragraph", "# Caf\xC3\xA9 \xC3\x9C" "berblick\n\nErster Absatz mit etwas Text.\n"},
    {"every block kind", "# H1\n\n## H2\n\n### H3\n\nText **fett**.\n\n- Punkt eins\n- Punkt zwei\n\n1. erstens\n2. zweitens\n"},
    {"several pages", nullptr},
};

std::string markdown_of(const Doc& d) {
    if (d.markdown) return d.markdown;
    std::string long_text = "# Lang\n\n";
    for (int i = 0; i < 120; ++i) long_text += "Absatz " + std::to_string(i) + " mit einigen W\xC3\xB6rtern darin.\n\n";
    return long_text;
}

// The same bytes as under the C locale, and a file qpdf accepts whose numbers use a full stop.
TEST_F(CommaLocale, PdfIsTheSameAsUnderTheCLocale) {
    for (const Doc& d : kDocs) {
        SCOPED_TRACE(d.name);
        const std::string md = markdown_of(d);
        const Rendered here = render_pdf(md, kWhen);
        ASSERT_TRUE(here.bytes) << here.error;
        std::setlocale(LC_ALL, "C");
        const Rendered plain = render_pdf(md, kWhen);
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
        ASSERT_TRUE(plain.bytes) << plain.error;
        EXPECT_TRUE(*here.bytes == *plain.bytes);

        const std::string path = (dir_.path() / "out.pdf").string();
        write_file(path, *here.bytes);
        const ToolResult check = run_tool("qpdf --check " + shell_quote(path));
        EXPECT_EQ(check.status, 0) << check.output;
        const ToolResult qdf = run_tool("qpdf --qdf --object-streams=disable " + shell_quote(path) + " -");
        ASSERT_EQ(qdf.status, 0);
        EXPECT_TRUE(std::regex_search(qdf.output, std::regex("/MediaBox \\[\\s*0\\s+0\\s+\\d+\\.\\d+\\s+\\d+\\.\\d+\\s*\\]")));
        EXPECT_TRUE(std::regex_search(qdf.output, std::regex("\n\\d+\\.\\d+ \\d+\\.\\d+ Td\n")));
        EXPECT_FALSE(std::regex_search(qdf.output, std::regex("\\d,\\d+ (Td|Tf)\n")));
    }
}

TEST_F(CommaLocale, DocxIsTheSameAsUnderTheCLocale) {
    for (const Doc& d : kDocs) {
        SCOPED_TRACE(d.name);
        const std::string md = markdown_of(d);
        const Rendered here = render_docx(md, kWhen);
        ASSERT_TRUE(here.bytes) << here.error;
        std::setlocale(LC_ALL, "C");
        const Rendered plain = render_docx(md, kWhen);
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
        ASSERT_TRUE(plain.bytes) << plain.error;
        EXPECT_TRUE(*here.bytes == *plain.bytes);
    }
}

// Through the command itself, as the window calls it: a file that qpdf accepts.
TEST_F(CommaLocale, ExportPdfWritesAValidFile) {
    const std::string path = dir_.chosen("Bericht.pdf");
    const Answer a = pdf_to(markdown_of(kDocs[0]), path);
    ASSERT_TRUE(a.ok) << a.json;
    const ToolResult check = run_tool("qpdf --check " + shell_quote(path));
    EXPECT_EQ(check.status, 0) << check.output;
    const ToolResult text = run_tool("pdftotext " + shell_quote(path) + " -");
    EXPECT_NE(text.output.find("Erster Absatz mit etwas Text."), std::string::npos) << text.output;
}

}  // namespace
}  // namespace kavri::exporter::testing
