#pragma once
// A small DOCX (Office Open XML word-processing) writer: body paragraphs of one
// formatted run each, in an A4 document, packed as a ZIP archive in memory.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace kavri::exporter::docx {

struct Run {
    std::string text;          // UTF-8; characters XML cannot hold are dropped
    bool bold = false;         // bold and complex-script bold
    int size_half_points = 0;  // size and complex-script size; 0 leaves it unset
};

struct Indent {
    int left_twips;
    int hanging_twips;
};

struct Paragraph {
    Run run;
    std::optional<Indent> indent;
};

struct PackResult {
    std::optional<std::string> bytes;
    std::string error;
};

class Document {
public:
    void append(Paragraph paragraph) { paragraphs_.push_back(std::move(paragraph)); }

    // The creation and modification time in the document properties (default: now).
    void set_timestamp(std::time_t when) { timestamp_ = when; }

    // The main document part alone (word/document.xml).
    std::string document_xml() const;

    // The complete package as ZIP bytes, or the archive library's error text.
    PackResult pack() const;

private:
    std::vector<Paragraph> paragraphs_;
    std::optional<std::time_t> timestamp_;
};

// Text escaped for XML character data and attribute values; characters XML 1.0
// forbids are dropped and malformed UTF-8 becomes U+FFFD.
std::string xml_text(std::string_view utf8);

}  // namespace kavri::exporter::docx
