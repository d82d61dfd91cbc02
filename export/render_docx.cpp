/*
 * Renders Markdown as DOCX. Each parsed block that has text becomes one paragraph styled by its
 * kind, and the document is then packed into bytes or an error.
 */
#include "docx_writer.h"
#include "markdown_blocks.h"
#include "render.h"

namespace kavri::exporter {
namespace {

// List items hang their first line 200 twips to the left of the rest.
constexpr docx::Indent kListIndent{284, 200};

docx::Paragraph paragraph_for(const MarkdownBlock& block) {
    switch (block.kind) {
        case BlockKind::Heading1: return {{block.text, true, 32}, std::nullopt};
        case BlockKind::Heading2: return {{block.text, true, 26}, std::nullopt};
        // Bullet items get a U+2022 bullet and a space in front. Numbered items keep their text
        // and share the same list indent.
        case BlockKind::Bullet: return {{"\xE2\x80\xA2 " + block.text, false, 22}, kListIndent};
        case BlockKind::Numbered: return {{block.text, false, 22}, kListIndent};
        case BlockKind::Paragraph: break;
    }
    return {{block.text, false, 22}, std::nullopt};
}

}  // namespace

Rendered render_docx(std::string_view markdown, std::optional<std::time_t> timestamp) {
    docx::Document doc;
    if (timestamp) doc.set_timestamp(*timestamp);
    for (const MarkdownBlock& block : parse_markdown_blocks(markdown)) {
        // Blocks with empty text produce no paragraph.
        if (!block.text.empty()) doc.append(paragraph_for(block));
    }
    docx::PackResult packed = doc.pack();
    if (!packed.bytes) return {std::nullopt, "docx pack failed: " + packed.error};
    return {std::move(packed.bytes), {}};
}

}  // namespace kavri::exporter
