/*
 * Renders Markdown as PDF. It lays out the blocks, adds as many pages as the layout needs, and
 * draws each placed line on the first layer of its page in Times-Roman or Times-Bold.
 */
#include "markdown_blocks.h"
#include "pdf_layout.h"
#include "pdf_writer.h"
#include "render.h"

namespace kavri::exporter {

Rendered render_pdf(std::string_view markdown, std::optional<std::time_t> timestamp) {
    using namespace pdf_layout;
    pdf::Document doc("Kavri export", kPageWidth, kPageHeight, "Layer 1");
    if (timestamp) doc.set_timestamp(*timestamp);
    // Regular is added first, so it is /F1 in the content streams and bold is /F2.
    const pdf::FontResult regular = doc.add_builtin_font("Times-Roman");
    if (!regular.font) return {std::nullopt, "font load failed: " + regular.error};
    const pdf::FontResult bold = doc.add_builtin_font("Times-Bold");
    if (!bold.font) return {std::nullopt, "font load failed: " + bold.error};

    const Layout layout = layout_blocks(parse_markdown_blocks(markdown));
    // The Document already holds page 0, so only layout.pages - 1 more pages are added.
    for (std::size_t page = 1; page < layout.pages; ++page) doc.add_page(kPageWidth, kPageHeight, "Layer");
    for (const PlacedLine& line : layout.lines) {
        doc.draw_text(doc.layer(line.page), line.text, line.size, line.x, line.y, line.bold ? *bold.font : *regular.font);
    }

    pdf::SaveResult saved = doc.save();
    if (!saved.bytes) return {std::nullopt, "pdf save failed: " + saved.error};
    return {std::move(saved.bytes), {}};
}

}  // namespace kavri::exporter
