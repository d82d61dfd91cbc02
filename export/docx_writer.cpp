/*
 * Builds a minimal Office Open XML word-processing package in memory. Document collects
 * paragraphs, and document_xml turns each one into a w:p holding a single run whose text goes
 * through xml_text. pack zips that part together with fixed parts for content types,
 * relationships, styles, settings, the font table and properties. The relationship parts link the
 * package root to word/document.xml and the docProps parts, and link word/document.xml to its
 * styles, settings and font table, so the entry names in pack must stay in step with those targets
 * and with the content-type overrides. The ZIP is written into a libzip buffer source and read
 * back as a string, and failures come back as libzip error text.
 */
#include "docx_writer.h"

#include "unicode.h"

#include <zip.h>

#include <memory>
#include <string_view>

namespace kavri::exporter::docx {
namespace {

// Every part that pack writes starts with this declaration, including the core properties.
constexpr std::string_view kXmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// Any .xml part without an override here gets the generic application/xml type, so a part added to
// pack also needs its own Override entry.
constexpr std::string_view kContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "<Override PartName=\"/word/settings.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
    "<Override PartName=\"/word/fontTable.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
    "</Types>";

// Relationship ids only have to be unique within one .rels part, so reusing rId1 to rId3 in
// kDocumentRels does not clash.
constexpr std::string_view kPackageRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
    "Target=\"docProps/core.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" "
    "Target=\"docProps/app.xml\"/>"
    "</Relationships>";

constexpr std::string_view kDocumentRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings\" "
    "Target=\"settings.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/fontTable\" "
    "Target=\"fontTable.xml\"/>"
    "</Relationships>";

// sz 22 is in half-points, which gives an 11 pt default. Runs without their own rPr inherit these
// defaults through the default Normal paragraph style.
constexpr std::string_view kStyles =
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:docDefaults><w:rPrDefault><w:rPr>"
    "<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:eastAsia=\"Calibri\" w:cs=\"Times New Roman\"/>"
    "<w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/><w:lang w:val=\"en-US\"/>"
    "</w:rPr></w:rPrDefault><w:pPrDefault/></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
    "<w:qFormat/></w:style>"
    "</w:styles>";

// A default tab stop of 709 twips is 709/1440 inch, about 1.25 cm.
constexpr std::string_view kSettings =
    "<w:settings xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:defaultTabStop w:val=\"709\"/>"
    "<w:compat><w:compatSetting w:name=\"compatibilityMode\" w:uri=\"http://schemas.microsoft.com/office/word\" "
    "w:val=\"15\"/></w:compat>"
    "</w:settings>";

// Lists both families that the rFonts defaults in kStyles refer to.
constexpr std::string_view kFontTable =
    "<w:fonts xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:font w:name=\"Calibri\"><w:family w:val=\"swiss\"/></w:font>"
    "<w:font w:name=\"Times New Roman\"><w:family w:val=\"roman\"/></w:font>"
    "</w:fonts>";

constexpr std::string_view kApp =
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
    "<Application>Kavri</Application></Properties>";

// A4 portrait in twips, with the default margins.
constexpr std::string_view kSection =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
    "<w:pgMar w:top=\"1985\" w:right=\"1701\" w:bottom=\"1701\" w:left=\"1701\" w:header=\"851\" "
    "w:footer=\"992\" w:gutter=\"0\"/></w:sectPr>";

// Implements the XML 1.0 Char rule for a decoded code point. Below 0x20 only tab, LF and CR pass,
// and surrogates, U+FFFE and U+FFFF are rejected. For example, 0x0B returns false, and xml_text
// then drops it.
bool xml_allows(char32_t cp) {
    if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    return cp != 0xFFFE && cp != 0xFFFF;
}

// Both created and modified carry the same stamp. Using the UTC form means the part depends only
// on when and not on the process time zone.
std::string core_properties(std::time_t when) {
    std::tm tm{};
    gmtime_r(&when, &tm);
    char stamp[32];
    // Every field here is a number, so for four-digit years the stamp is always 20 characters,
    // which fits in the 32-byte buffer.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    const std::string date = stamp;
    return std::string(kXmlHeader) +
           "<cp:coreProperties "
           "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" + date + "</dcterms:created>"
           "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + date + "</dcterms:modified>"
           "</cp:coreProperties>";
}

// zip_discard drops the archive without writing anything. This deleter therefore only matters on
// the early returns, because after a successful zip_close the pointer is released.
struct ZipDeleter {
    void operator()(zip_t* z) const { zip_discard(z); }
};
// Drops one reference to the buffer source. pack keeps an extra reference so that the source
// outlives zip_close.
struct SourceDeleter {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};

// Copies the message into a std::string before zip_error_fini releases the error.
std::string error_text(zip_error_t* error) { return zip_error_strerror(error); }

}  // namespace

// The output is reserved at the input size because it is usually at least that long. Apostrophes
// are left as they are, since every attribute in this writer uses double quotes. For example,
// "a<b\r" becomes "a&lt;b&#xD;".
std::string xml_text(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const auto d = unicode::decode(utf8, pos);
        // The loop only ends if decode consumes at least one byte on each call.
        pos += d.len;
        switch (d.cp) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\r': out += "&#xD;"; break;  // a literal one would be read back as a line feed
            default:
                // Allowed code points are re-encoded as UTF-8. Forbidden ones vanish without a
                // trace.
                if (xml_allows(d.cp)) unicode::append_utf8(out, d.cp);
        }
    }
    return out;
}

// Each paragraph gets an optional pPr and then exactly one w:r, so formatting applies to the whole
// paragraph. kSection is added after the last paragraph, which makes it the final child of w:body.
std::string Document::document_xml() const {
    std::string xml(kXmlHeader);
    xml += "<w:document xmlns:w=\"";
    xml += kWordNs;
    xml += "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>";
    for (const Paragraph& p : paragraphs_) {
        xml += "<w:p>";
        if (p.indent) {
            // With hanging, the first line starts at left minus hanging and the wrapped lines
            // start at left. For example, left 720 and hanging 360 put the first line at 0.25 in
            // and the rest at 0.5 in.
            xml += "<w:pPr><w:ind w:left=\"" + std::to_string(p.indent->left_twips) + "\" w:hanging=\"" +
                   std::to_string(p.indent->hanging_twips) + "\"/></w:pPr>";
        }
        xml += "<w:r>";
        // rPr is written only when something is set, so plain runs take everything from the style
        // defaults.
        if (p.run.bold || p.run.size_half_points > 0) {
            xml += "<w:rPr>";
            if (p.run.bold) xml += "<w:b/><w:bCs/>";
            if (p.run.size_half_points > 0) {
                const std::string size = std::to_string(p.run.size_half_points);
                // The size is in half-points, so 28 gives 14 pt. The same value is used for
                // complex scripts.
                xml += "<w:sz w:val=\"" + size + "\"/><w:szCs w:val=\"" + size + "\"/>";
            }
            xml += "</w:rPr>";
        }
        // xml:space="preserve" keeps leading, trailing and repeated spaces in the run text.
        xml += "<w:t xml:space=\"preserve\">" + xml_text(p.run.text) + "</w:t></w:r></w:p>";
    }
    xml += kSection;
    xml += "</w:body></w:document>";
    return xml;
}

PackResult Document::pack() const {
    // value_or evaluates std::time(nullptr) even when a timestamp was set, but that value is then
    // unused. A fixed timestamp makes the output bytes repeatable.
    const std::time_t when = timestamp_.value_or(std::time(nullptr));
    const std::string header(kXmlHeader);
    // Entry names and contents; the contents must outlive the archive until it is closed.
    const std::vector<std::pair<const char*, std::string>> parts = {
        {"[Content_Types].xml", header + std::string(kContentTypes)},
        {"_rels/.rels", header + std::string(kPackageRels)},
        {"docProps/core.xml", core_properties(when)},
        {"docProps/app.xml", header + std::string(kApp)},
        {"word/document.xml", document_xml()},
        {"word/_rels/document.xml.rels", header + std::string(kDocumentRels)},
        {"word/styles.xml", header + std::string(kStyles)},
        {"word/settings.xml", header + std::string(kSettings)},
        {"word/fontTable.xml", header + std::string(kFontTable)},
    };

    zip_error_t error;
    zip_error_init(&error);
    // An empty buffer source created with a null pointer and zero length becomes the writable
    // target that the whole archive is written into.
    std::unique_ptr<zip_source_t, SourceDeleter> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer) {
        PackResult r{std::nullopt, error_text(&error)};
        zip_error_fini(&error);
        return r;
    }
    // ZIP_TRUNCATE starts an empty archive. On failure, buffer still owns its source and frees it
    // on return.
    std::unique_ptr<zip_t, ZipDeleter> archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
    if (!archive) {
        PackResult r{std::nullopt, error_text(&error)};
        zip_error_fini(&error);
        return r;
    }
    // Once both objects exist, later errors are read from the archive or the source instead of
    // from error.
    zip_error_fini(&error);
    // The archive now holds a reference to the buffer; keep ours to read the result.
    zip_source_keep(buffer.get());

    // Each part gets its own buffer source. Once zip_file_add succeeds, the archive owns that
    // source.
    for (const auto& [name, data] : parts) {
        zip_source_t* entry = zip_source_buffer(archive.get(), data.data(), data.size(), 0);
        // On these early returns, ZipDeleter discards the unfinished archive and SourceDeleter
        // drops pack's reference to the buffer.
        if (!entry) return {std::nullopt, zip_strerror(archive.get())};
        const zip_int64_t index = zip_file_add(archive.get(), name, entry, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A failed zip_file_add leaves the source with the caller, so pack frees it here.
            zip_source_free(entry);
            return {std::nullopt, zip_strerror(archive.get())};
        }
        const auto i = static_cast<zip_uint64_t>(index);
        // Every entry gets the same time as the core properties, so a fixed timestamp yields
        // identical bytes.
        zip_file_set_mtime(archive.get(), i, when, 0);
        // libzip's default is the slowest level; the usual one packs nearly as small.
        zip_set_file_compression(archive.get(), i, ZIP_CM_DEFLATE, 6);
    }
    // zip_close writes the complete archive into buffer. If it fails, the archive is still open
    // and the unique_ptr discards it.
    if (zip_close(archive.get()) != 0) return {std::nullopt, zip_strerror(archive.get())};
    archive.release();  // closed and freed by zip_close

    zip_stat_t stat;
    // The source has to be open before it can be statted or read, and reading starts at its
    // beginning.
    if (zip_source_open(buffer.get()) != 0) return {std::nullopt, zip_error_strerror(zip_source_error(buffer.get()))};
    std::string bytes;
    // The reserve is only an optimisation. Without a valid size, the string simply grows as it
    // reads.
    if (zip_source_stat(buffer.get(), &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) bytes.reserve(stat.size);
    char chunk[65536];
    for (;;) {
        // A positive count means data was appended, zero means the end, and a negative count is an
        // error. The source is closed on both exit paths.
        const zip_int64_t n = zip_source_read(buffer.get(), chunk, sizeof chunk);
        if (n < 0) {
            std::string text = zip_error_strerror(zip_source_error(buffer.get()));
            zip_source_close(buffer.get());
            return {std::nullopt, text};
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    zip_source_close(buffer.get());
    // An empty error string marks success.
    return {std::move(bytes), {}};
}

}  // namespace kavri::exporter::docx
