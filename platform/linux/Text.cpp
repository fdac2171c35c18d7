// Text through Pango and cairo, with fontconfig, HarfBuzz and FreeType beneath them.

#include "platform/linux/Text.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>

namespace {

// The faces the message was written for come first; Pango falls back, character by
// character, to any installed face after them.
constexpr const char* Families = "ＭＳ Ｐゴシック,MS PGothic,IPAPGothic,Noto Sans CJK JP,IPAGothic";

// Japanese faces carry Greek and Cyrillic too, but as wide full-width forms made to sit among
// kana: runs of scripts other than the Japanese ones and Latin take the desktop's own face.
void UseDesktopFaceForOtherScripts(PangoLayout* layout, const char* text) {
    PangoAttrList* attributes = pango_attr_list_new();
    PangoScriptIter* runs = pango_script_iter_new(text, -1);
    do {
        const char *start = nullptr, *end = nullptr;
        PangoScript script = PANGO_SCRIPT_COMMON;
        pango_script_iter_get_range(runs, &start, &end, &script);
        if (script == PANGO_SCRIPT_COMMON || script == PANGO_SCRIPT_INHERITED || script == PANGO_SCRIPT_LATIN ||
            script == PANGO_SCRIPT_HAN || script == PANGO_SCRIPT_HIRAGANA || script == PANGO_SCRIPT_KATAKANA) {
            continue;
        }
        PangoAttribute* family = pango_attr_family_new("sans-serif");
        family->start_index = static_cast<guint>(start - text);
        family->end_index = static_cast<guint>(end - text);
        pango_attr_list_insert(attributes, family);
    } while (pango_script_iter_next(runs));
    pango_script_iter_free(runs);
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
}

template <class T, void (*Free)(T*)>
struct TFree {
    void operator()(T* object) const { Free(object); }
};
using TSurface = std::unique_ptr<cairo_surface_t, TFree<cairo_surface_t, cairo_surface_destroy>>;
using TCairo = std::unique_ptr<cairo_t, TFree<cairo_t, cairo_destroy>>;
void Unref(void* object) { g_object_unref(object); }
using TLayout = std::unique_ptr<PangoLayout, TFree<void, Unref>>;

// Text laid out for a cairo context.
TLayout LayOut(cairo_t* cairo, std::int32_t pixelHeight, std::string_view text, TTextFrame frame) {
    TLayout layout(pango_cairo_create_layout(cairo));
    PangoContext* context = pango_layout_get_context(layout.get());
    // Greyscale edges and whole-pixel advances, as a desktop draws text on a picture.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    // Han characters in their Japanese forms.
    pango_context_set_language(context, pango_language_from_string("ja"));
    pango_layout_context_changed(layout.get());

    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family_static(font, Families);
    pango_font_description_set_weight(font, PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(font, PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(font, static_cast<double>(pixelHeight) * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);

    if (frame.Width > 0) {
        pango_layout_set_width(layout.get(), frame.Width * PANGO_SCALE);
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        if (frame.Height > 0) {
            pango_layout_set_height(layout.get(), frame.Height * PANGO_SCALE);
            pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
        }
    } else {
        // One line, whatever the text holds: line breaks are drawn as characters.
        pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    }
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    pango_layout_set_text(layout.get(), valid, -1);
    UseDesktopFaceForOtherScripts(layout.get(), valid);
    g_free(valid);
    return layout;
}

// Without a single installed face Pango's measures are not to be trusted: nothing is drawn.
bool AnyFaceInstalled() {
    static const bool installed = [] {
        const FcFontSet* faces = FcConfigGetFonts(FcConfigGetCurrent(), FcSetSystem);
        return faces != nullptr && faces->nfont > 0;
    }();
    return installed;
}

TTextBox Box(PangoLayout* layout, PangoRectangle& logical) {
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    return {logical.width, logical.height, pango_layout_get_unknown_glyphs_count(layout), pango_layout_is_ellipsized(layout) != FALSE};
}

void SetSource(cairo_t* cairo, std::uint32_t pixel) {
    cairo_set_source_rgb(cairo, (pixel >> 16 & 0xFF) / 255.0, (pixel >> 8 & 0xFF) / 255.0, (pixel & 0xFF) / 255.0);
}

}  // namespace

TTextBox DrawText(const TPixelLayer& layer, std::int32_t x, std::int32_t y, std::int32_t pixelHeight, std::uint32_t fore,
                  std::uint32_t back, std::string_view text, TTextFrame frame) {
    if (text.empty() || pixelHeight <= 0 || layer.Width <= 0 || layer.Height <= 0 || !AnyFaceInstalled()) return {};
    // The layer's pixels are cairo's: 32 bits, red in the third byte, the top one unused.
    TSurface surface(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(layer.Pixels), CAIRO_FORMAT_RGB24,
                                                         layer.Width, layer.Height, layer.Stride * 4));
    TCairo cairo(cairo_create(surface.get()));
    const TLayout layout = LayOut(cairo.get(), pixelHeight, text, frame);
    PangoRectangle logical{};
    const TTextBox box = Box(layout.get(), logical);

    cairo_rectangle(cairo.get(), x + logical.x, y + logical.y, logical.width, logical.height);
    cairo_clip(cairo.get());
    SetSource(cairo.get(), back);
    cairo_paint(cairo.get());
    SetSource(cairo.get(), fore);
    cairo_move_to(cairo.get(), x, y);
    pango_cairo_show_layout(cairo.get(), layout.get());
    cairo_surface_flush(surface.get());
    // cairo sets the unused top byte; the program's own drawing leaves it 0.
    const std::int32_t left = std::max(x + logical.x, 0), right = std::min(x + logical.x + logical.width, layer.Width);
    const std::int32_t top = std::max(y + logical.y, 0), bottom = std::min(y + logical.y + logical.height, layer.Height);
    for (std::int32_t row = top; row < bottom; ++row) {
        for (std::int32_t column = left; column < right; ++column) {
            layer.Pixels[static_cast<std::ptrdiff_t>(row) * layer.Stride + column] &= 0xFFFFFF;
        }
    }
    return box;
}

TTextBox MeasureText(std::int32_t pixelHeight, std::string_view text, TTextFrame frame) {
    if (text.empty() || pixelHeight <= 0 || !AnyFaceInstalled()) return {};
    TSurface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
    TCairo cairo(cairo_create(surface.get()));
    const TLayout layout = LayOut(cairo.get(), pixelHeight, text, frame);
    PangoRectangle logical{};
    return Box(layout.get(), logical);
}

namespace {

std::int32_t PixelHeight(int dpi, const TTextLook& look) {
    return static_cast<std::int32_t>((static_cast<std::int64_t>(look.Points) * dpi + 36) / 72);
}

}  // namespace

void DrawCanvasText(const TPixelLayer& layer, int dpi, std::int32_t x, std::int32_t y, const TTextLook& look, std::string_view text) {
    // Colours name red in the low byte, layer pixels in the high one.
    DrawText(layer, x, y, PixelHeight(dpi, look), SwapRedAndBlue(look.Color), SwapRedAndBlue(look.Background), text, {look.WrapWidth});
}

TTextSize MeasureCanvasText(int dpi, const TTextLook& look, std::string_view text) {
    const TTextBox box = MeasureText(PixelHeight(dpi, look), text, {look.WrapWidth});
    return {box.Width, box.Height};
}
