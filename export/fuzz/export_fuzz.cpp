// Any text goes through the block parser and both renderers without a crash, and
// both files come out well-formed.
#include "markdown_blocks.h"
#include "render.h"
#include "unicode.h"

#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace kavri::exporter;

// Aborts with the message on stderr when ok is false, so the fuzzer records the input as a crash;
// every invariant below goes through it.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

void check_blocks(const std::vector<MarkdownBlock>& blocks) {
    for (const MarkdownBlock& b : blocks) {
        // Lines are split on line feeds and every block text passes through strip_inline_markup,
        // which drops backticks, so neither may survive into a block.
        check(b.text.find('\n') == std::string::npos, "block text holds a line feed");
        check(b.text.find('`') == std::string::npos, "block text holds a backtick");
        // Numbered = 4 is the largest BlockKind value.
        check(static_cast<int>(b.kind) <= 4, "block kind out of range");
    }
}

// Every cross-reference entry points at its object, and startxref at the table.
void check_pdf(const std::string& pdf) {
    // The file must start with the version header and end with the end-of-file marker plus a line
    // feed; size > 6 keeps the trailer compare in range.
    check(pdf.rfind("%PDF-1.5\n", 0) == 0, "pdf header");
    check(pdf.size() > 6 && pdf.compare(pdf.size() - 6, 6, "%%EOF\n") == 0, "pdf trailer");
    // rfind takes the last startxref; the 10 skips "startxref\n" to reach the decimal offset of
    // the table.
    const std::size_t sx = pdf.rfind("startxref\n");
    check(sx != std::string::npos, "startxref");
    const std::size_t xref = std::strtoull(pdf.c_str() + sx + 10, nullptr, 10);
    // The offset must land on "xref\n0 ", and the number after those 7 bytes is the entry count of
    // the section that starts at object 0.
    check(pdf.compare(xref, 7, "xref\n0 ") == 0, "xref offset");
    const std::size_t count = std::strtoull(pdf.c_str() + xref + 7, nullptr, 10);
    // Entries begin on the line after the subsection header, and each is taken as 20 bytes wide,
    // as the PDF cross-reference format sets.
    std::size_t entry = pdf.find('\n', xref + 5) + 1;
    for (std::size_t i = 0; i < count; ++i, entry += 20) {
        // Entry 0 is the head of the free list and points at no object, so it is skipped; entry i
        // must point at "i 0 obj\n".
        if (i == 0) continue;
        const std::size_t off = std::strtoull(pdf.c_str() + entry, nullptr, 10);
        const std::string head = std::to_string(i) + " 0 obj\n";
        check(pdf.compare(off, head.size(), head) == 0, "object offset");
    }
}

// Sizes the buffer from zip_stat and requires a single zip_fread to return every byte; any failure
// aborts through check.
std::string read_entry(zip_t* z, const char* name) {
    zip_stat_t st;
    check(zip_stat(z, name, 0, &st) == 0, name);
    zip_file_t* f = zip_fopen(z, name, 0);
    check(f != nullptr, "open entry");
    std::string data(st.size, '\0');
    check(zip_fread(f, data.data(), st.size) == static_cast<zip_int64_t>(st.size), "read entry");
    zip_fclose(f);
    return data;
}

// paragraphs is the fuzzer's count of non-empty parsed blocks, compared with the "<w:p>" elements
// in the document part.
void check_docx(const std::string& docx, std::size_t paragraphs) {
    zip_error_t error;
    zip_error_init(&error);
    // Reads the archive straight from the string's memory; the 0 tells libzip not to free it, so
    // docx must outlive z.
    zip_source_t* src = zip_source_buffer_create(docx.data(), docx.size(), 0, &error);
    check(src != nullptr, "zip source");
    // ZIP_CHECKCONS has libzip run consistency checks on the archive; the package must then hold
    // exactly 9 entries.
    zip_t* z = zip_open_from_source(src, ZIP_CHECKCONS | ZIP_RDONLY, &error);
    check(z != nullptr, "zip opens");
    check(zip_get_num_entries(z, 0) == 9, "zip entries");
    const std::string xml = read_entry(z, "word/document.xml");
    zip_close(z);
    zip_error_fini(&error);

    // Counts only the exact "<w:p>" open tag, so "<w:pPr>" or a tag with attributes does not add
    // to p.
    std::size_t p = 0;
    for (std::size_t pos = xml.find("<w:p>"); pos != std::string::npos; pos = xml.find("<w:p>", pos + 1)) ++p;
    check(p == paragraphs, "one paragraph per non-empty block");
    // Walks the XML one decoded code point at a time, treating a one-byte 0xFFFD as a malformed
    // sequence and rejecting control characters other than tab and line feed, plus U+FFFE and
    // U+FFFF.
    for (std::size_t pos = 0; pos < xml.size();) {
        const auto d = unicode::decode(xml, pos);
        check(!(d.cp == 0xFFFD && d.len == 1), "malformed UTF-8");
        check(d.cp >= 0x20 || d.cp == '\t' || d.cp == '\n', "character XML forbids");
        check(d.cp != 0xFFFE && d.cp != 0xFFFF, "non-character");
        pos += d.len;
    }
    // No markup can come from the text: every '<' opens a tag of the writer's.
    for (std::size_t pos = xml.find("<w:t xml:space=\"preserve\">"); pos != std::string::npos;
         pos = xml.find("<w:t xml:space=\"preserve\">", pos + 1)) {
        // 26 is the length of the opening tag searched for, so start is the first byte of the
        // run's text; the first '<' after it must be the closing tag, meaning no raw '<' is in the
        // text.
        const std::size_t start = pos + 26, end = xml.find("</w:t>", start);
        check(end != std::string::npos, "closed text");
        check(xml.find('<', start) == end, "escaped text");
    }
}

}  // namespace

// Inputs over 64 KiB are skipped, which bounds the time of each run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<MarkdownBlock> blocks = parse_markdown_blocks(text);
    check_blocks(blocks);
    std::size_t non_empty = 0;
    // check_docx expects one paragraph per block whose text is not empty, so only those are
    // counted.
    for (const auto& b : blocks) non_empty += !b.text.empty();

    // Each renderer gets the raw text, not the parsed blocks, and must return bytes; an empty
    // optional aborts.
    const Rendered pdf = render_pdf(text, 0);
    check(pdf.bytes.has_value(), "pdf renders");
    check_pdf(*pdf.bytes);
    const Rendered docx = render_docx(text, 0);
    check(docx.bytes.has_value(), "docx renders");
    check_docx(*docx.bytes, non_empty);
    return 0;
}
