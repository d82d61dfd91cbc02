/*
 * Builds a complete PDF file in memory from a Document's pages, layers, fonts and title. Drawing
 * calls append content-stream operators to a layer's text. save() numbers every object and writes
 * them through the file-local Writer, which records each object's byte offset, then ends with the
 * cross-reference table and trailer. The file identifier is hashed from the title, date and
 * uncompressed page content, so the same input and timestamp give identical bytes.
 */
#include "pdf_writer.h"

#include "unicode.h"
#include "win_ansi.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>

namespace kavri::exporter::pdf {
namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

// The base-14 names, which viewers supply without embedding; add_builtin_font accepts only these
// exact spellings.
constexpr std::string_view kStandardFonts[] = {
    "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic",
    "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
    "Symbol", "ZapfDingbats",
};

// Symbol and ZapfDingbats have their own built-in encodings.
bool takes_win_ansi(std::string_view font) { return font != "Symbol" && font != "ZapfDingbats"; }

// A number in a content stream or dictionary: fixed point, no trailing zeros, and
// always a full stop before the decimals whatever the process locale says.
std::string num(double v) {
    char buf[64];
    // Fixed notation with four decimals; if to_chars fails, the value is written as 0. Stripping
    // zeros stops at the point, so 100.0000 becomes 100 and 1.5000 becomes 1.5.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    std::string s = ec == std::errc{} ? std::string(buf, end) : std::string("0");
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    // A tiny negative such as -0.00001 rounds to -0.0000 and trims to -0, so it is written as 0.
    if (s == "-0") s = "0";
    return s;
}

// A PDF date string in UTC: gmtime_r keeps the process time zone out of the output, and the
// trailing Z marks UTC.
std::string pdf_date(std::time_t when) {
    std::tm tm{};
    gmtime_r(&when, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "D:%Y%m%d%H%M%SZ", &tm);
    return buf;
}

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// 16 bytes that identify the file: two FNV-1a hashes over what it holds.
std::string file_id(std::string_view seed) {
    std::string id;
    // Two passes with different starting values. Each adds its 64-bit hash as eight bytes, lowest
    // byte first, for 16 bytes in all.
    for (std::uint64_t basis : {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull}) {
        std::uint64_t h = basis;
        for (unsigned char c : seed) h = (h ^ c) * 0x100000001b3ull;
        for (int i = 0; i < 8; ++i) id += static_cast<char>((h >> (8 * i)) & 0xFF);
    }
    return id;
}

// Compresses into a buffer of compressBound size, which zlib guarantees is large enough, then
// shrinks it to the length compress2 reports. Any zlib error gives nullopt.
std::optional<std::string> deflate_bytes(std::string_view in) {
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()),
                  static_cast<uLong>(in.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

// Collects numbered objects and writes the cross-reference table.
class Writer {
public:
    // The second line is a comment of bytes above 0x7F, which marks the file as binary.
    Writer() { out_ = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n"; }

    void object(std::size_t number, std::string_view body) {
        begin(number);
        out_ += body;
        out_ += "\nendobj\n";
    }

    void stream(std::size_t number, std::string_view dict_entries, std::string_view data) {
        begin(number);
        out_ += "<< ";
        out_ += dict_entries;
        out_ += " /Length " + std::to_string(data.size()) + " >>\nstream\n";
        out_ += data;
        out_ += "\nendstream\nendobj\n";
    }

    // Call once, after every object has been written, because it moves the buffer out. Entry 0 is
    // the free-list head, so eight objects give /Size 9. Each xref line is exactly 20 bytes, and
    // startxref holds the offset of the xref keyword.
    std::string finish(std::size_t root, std::size_t info, std::string_view id) {
        const std::size_t xref = out_.size();
        const std::size_t count = offsets_.size() + 1;
        out_ += "xref\n0 " + std::to_string(count) + "\n0000000000 65535 f \n";
        for (std::size_t i = 1; i < count; ++i) {
            char line[24];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets_[i - 1]);
            out_ += line;
        }
        const std::string id_hex = "<" + hex(id) + ">";
        out_ += "trailer\n<< /Size " + std::to_string(count) + " /Root " + ref(root) + " /Info " + ref(info) +
                " /ID [" + id_hex + " " + id_hex + "] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return std::move(out_);
    }

    static std::string ref(std::size_t number) { return std::to_string(number) + " 0 R"; }

private:
    // Object numbers start at 1 and may arrive in any order. offsets_ grows to the highest number
    // seen, and slot number-1 records where that object starts.
    void begin(std::size_t number) {
        if (offsets_.size() < number) offsets_.resize(number, 0);
        offsets_[number - 1] = out_.size();
        out_ += std::to_string(number) + " 0 obj\n";
    }

    std::string out_;
    std::vector<std::size_t> offsets_;
};

}  // namespace

// Parentheses and backslash get a backslash, and control bytes and DEL become three-digit octal,
// so CR gives \015. Bytes 0x80 and above pass through unchanged, which keeps WinAnsi text intact.
std::string literal_string(std::string_view bytes) {
    std::string out = "(";
    for (unsigned char c : bytes) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += ')';
    return out;
}

std::string text_string(std::string_view utf8) {
    // PDFDocEncoding agrees with WinAnsi on printable ASCII; use that when it suffices.
    bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (ascii) return literal_string(utf8);
    std::string be = "\xFE\xFF";
    for (std::size_t pos = 0; pos < utf8.size();) {
        const auto d = unicode::decode(utf8, pos);
        pos += d.len;
        auto unit = [&](std::uint16_t u) {
            be += static_cast<char>(u >> 8);
            be += static_cast<char>(u & 0xFF);
        };
        // Code points above the BMP become a surrogate pair: U+1F600 gives v = 0xF600, high unit
        // 0xD83D and low unit 0xDE00.
        if (d.cp >= 0x10000) {
            const char32_t v = d.cp - 0x10000;
            unit(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
            unit(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            unit(static_cast<std::uint16_t>(d.cp));
        }
    }
    // The FE FF byte-order mark leads the hex, so é gives <FEFF00E9>.
    return "<" + hex(be) + ">";
}

Document::Document(std::string title, float width_mm, float height_mm, std::string first_layer)
    : title_(std::move(title)) {
    pages_.push_back({width_mm, height_mm, {{std::move(first_layer), {}}}});
}

// Names must match exactly, and adding the same font twice gives two entries. The returned index i
// becomes the resource name /F(i+1).
FontResult Document::add_builtin_font(std::string_view name) {
    if (std::find(std::begin(kStandardFonts), std::end(kStandardFonts), name) == std::end(kStandardFonts)) {
        return {std::nullopt, "not a standard PDF font: " + std::string(name)};
    }
    fonts_.emplace_back(name);
    return {FontId{fonts_.size() - 1}, {}};
}

std::size_t Document::add_page(float width_mm, float height_mm, std::string layer_name) {
    pages_.push_back({width_mm, height_mm, {{std::move(layer_name), {}}}});
    return pages_.size() - 1;
}

// at() throws std::out_of_range for a page, layer or font index that does not exist. Symbol and
// ZapfDingbats receive the UTF-8 bytes unchanged.
void Document::draw_text(LayerId layer, std::string_view text, float size_pt, float x_mm, float y_mm, FontId font) {
    std::string& ops = pages_.at(layer.page).layers.at(layer.layer).content;
    const std::string bytes = takes_win_ansi(fonts_.at(font.index)) ? to_win_ansi(text) : std::string(text);
    ops += "BT\n/F" + std::to_string(font.index + 1) + " " + num(size_pt) + " Tf\n";
    ops += num(x_mm * kPointsPerMm) + " " + num(y_mm * kPointsPerMm) + " Td\n";
    ops += literal_string(bytes) + " Tj\nET\n";
}

SaveResult Document::save() const {
    // Object numbers: catalog, page tree, information, fonts, then per page the page,
    // its content stream and one optional content group per layer.
    const std::size_t catalog = 1, tree = 2, info = 3, first_font = 4;
    std::vector<std::size_t> page_obj, content_obj;
    std::vector<std::vector<std::size_t>> layer_obj;
    // Per-page objects follow the fonts. With two fonts and one page of one layer, the page is 6,
    // its content 7 and its layer group 8.
    std::size_t next = first_font + fonts_.size();
    for (const Page& page : pages_) {
        page_obj.push_back(next++);
        content_obj.push_back(next++);
        layer_obj.emplace_back();
        for (std::size_t i = 0; i < page.layers.size(); ++i) layer_obj.back().push_back(next++);
    }

    // Every layer group of every page is listed in the catalog's /OCGs and in its default display
    // /Order.
    std::string all_layers;
    for (const auto& ids : layer_obj) {
        for (std::size_t id : ids) all_layers += Writer::ref(id) + " ";
    }
    std::string fonts_dict = "<<";
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        fonts_dict += " /F" + std::to_string(i + 1) + " " + Writer::ref(first_font + i);
    }
    fonts_dict += " >>";

    // Objects can be written in any order because the Writer keys offsets by object number.
    Writer w;
    w.object(catalog, "<< /Type /Catalog /Pages " + Writer::ref(tree) + " /OCProperties << /OCGs [" + all_layers +
                          "] /D << /Order [" + all_layers + "] >> >> >>");
    std::string kids;
    for (std::size_t id : page_obj) kids += Writer::ref(id) + " ";
    w.object(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages_.size()) + " >>");
    // Without a set timestamp the current time is used, so the bytes differ between runs.
    const std::string date = literal_string(pdf_date(timestamp_.value_or(std::time(nullptr))));
    w.object(info, "<< /Title " + text_string(title_) + " /Producer (Kavri) /CreationDate " + date +
                       " /ModDate " + date + " >>");
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /" + fonts_[i];
        if (takes_win_ansi(fonts_[i])) font += " /Encoding /WinAnsiEncoding";
        w.object(first_font + i, font + " >>");
    }

    // The seed takes the literal-string date and each page's uncompressed content, so the same
    // title, timestamp and drawing give the same identifier.
    std::string id_seed = title_ + date;
    for (std::size_t p = 0; p < pages_.size(); ++p) {
        const Page& page = pages_[p];
        std::string properties = "<<";
        std::string content;
        for (std::size_t l = 0; l < page.layers.size(); ++l) {
            // Tags /L0, /L1 and so on are local to the page's /Properties. Each layer's operators
            // are wrapped in a BDC…EMC section tied to its group.
            const std::string tag = "/L" + std::to_string(l);
            properties += " " + tag + " " + Writer::ref(layer_obj[p][l]);
            content += "/OC " + tag + " BDC\n" + page.layers[l].content + "EMC\n";
        }
        properties += " >>";
        w.object(page_obj[p], "<< /Type /Page /Parent " + Writer::ref(tree) + " /MediaBox [0 0 " +
                                  num(page.width_mm * kPointsPerMm) + " " + num(page.height_mm * kPointsPerMm) +
                                  "] /Resources << /Font " + fonts_dict + " /Properties " + properties +
                                  " >> /Contents " + Writer::ref(content_obj[p]) + " >>");
        auto packed = deflate_bytes(content);
        // A compression failure abandons the whole save and returns no bytes.
        if (!packed) return {std::nullopt, "content stream compression failed"};
        w.stream(content_obj[p], "/Filter /FlateDecode", *packed);
        for (std::size_t l = 0; l < page.layers.size(); ++l) {
            w.object(layer_obj[p][l], "<< /Type /OCG /Name " + text_string(page.layers[l].name) + " >>");
        }
        id_seed += content;
    }
    return {w.finish(catalog, info, file_id(id_seed)), {}};
}

}  // namespace kavri::exporter::pdf
