#pragma once
// The two renderers: Markdown in, the complete file's bytes out. Neither touches
// the file system.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace kavri::exporter {

struct Rendered {
    std::optional<std::string> bytes;
    std::string error;  // the full error text ("font load failed: ...", ...) when bytes is empty
};

// An A4 PDF laid out by pdf_layout, titled "Kavri export".
Rendered render_pdf(std::string_view markdown, std::optional<std::time_t> timestamp = std::nullopt);

// A DOCX document with one formatted paragraph per non-empty block.
Rendered render_docx(std::string_view markdown, std::optional<std::time_t> timestamp = std::nullopt);

}  // namespace kavri::exporter
