#pragma once
// A small PDF writer: pages with named layers (optional content groups), text in
// the standard Type 1 fonts under WinAnsiEncoding, and a document title. The whole
// document lives in memory until save().

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::exporter::pdf {

struct FontId {
    std::size_t index;
};

struct LayerId {
    std::size_t page;
    std::size_t layer;
};

struct FontResult {
    std::optional<FontId> font;
    std::string error;
};

struct SaveResult {
    std::optional<std::string> bytes;
    std::string error;
};

class Document {
public:
    // A document with one page of the given size (mm) holding one layer of that name.
    Document(std::string title, float width_mm, float height_mm, std::string first_layer);

    // Adds one of the 14 standard fonts by its PDF name, e.g. "Times-Roman".
    FontResult add_builtin_font(std::string_view name);

    // Adds a page with one named layer; returns the page's index.
    std::size_t add_page(float width_mm, float height_mm, std::string layer_name);

    LayerId layer(std::size_t page, std::size_t layer = 0) const { return {page, layer}; }

    // Draws one line of UTF-8 text with its baseline starting at (x, y) mm from the
    // lower left corner. Characters outside WinAnsiEncoding are drawn as "?".
    void draw_text(LayerId layer, std::string_view text, float size_pt, float x_mm, float y_mm, FontId font);

    // The creation and modification date written into the file (default: now).
    void set_timestamp(std::time_t when) { timestamp_ = when; }

    std::size_t page_count() const { return pages_.size(); }

    // The complete file.
    SaveResult save() const;

private:
    struct Layer {
        std::string name;
        std::string content;  // content-stream operators
    };
    struct Page {
        float width_mm;
        float height_mm;
        std::vector<Layer> layers;
    };

    std::string title_;
    std::vector<std::string> fonts_;
    std::vector<Page> pages_;
    std::optional<std::time_t> timestamp_;
};

// A PDF literal string: "(...)" with backslash, parentheses and control bytes escaped.
std::string literal_string(std::string_view bytes);

// A PDF text string for document information: the text in WinAnsi when it fits,
// otherwise UTF-16BE with a byte-order mark, written as a hex string.
std::string text_string(std::string_view utf8);

}  // namespace kavri::exporter::pdf
