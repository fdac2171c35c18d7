// Text through fontconfig and FreeType. The face is chosen once: the Japanese gothic faces
// that the message was written for, then any face with Japanese glyphs, then whatever the
// desktop offers.

#include "platform/x11/Text.h"

#include "platform/Forms.h"
#include "platform/x11/Display.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace {

FT_Face OpenFace() {
    static FT_Library library = nullptr;
    if (library == nullptr && FT_Init_FreeType(&library) != 0) return nullptr;

    FcPattern* pattern = FcPatternCreate();
    for (const char* family : {"ＭＳ Ｐゴシック", "MS PGothic", "IPAPGothic", "Noto Sans CJK JP", "IPAGothic"}) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    }
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);

    FT_Face face = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        if (FT_New_Face(library, reinterpret_cast<const char*>(file), index, &face) != 0) face = nullptr;
    }
    if (match != nullptr) FcPatternDestroy(match);
    return face;
}

FT_Face Face() {
    static FT_Face face = OpenFace();
    return face;
}

std::int32_t CeilPixels(FT_Pos value) { return static_cast<std::int32_t>((value + 63) >> 6); }
std::int32_t RoundPixels(FT_Pos value) { return static_cast<std::int32_t>((value + 32) >> 6); }

void FillRect(const TPixelLayer& layer, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
              std::uint32_t pixel) {
    const std::int32_t x0 = std::max(left, 0), x1 = std::min(left + width, layer.Width);
    const std::int32_t y0 = std::max(top, 0), y1 = std::min(top + height, layer.Height);
    for (std::int32_t y = y0; y < y1; ++y) {
        std::fill(layer.Pixels + static_cast<std::ptrdiff_t>(y) * layer.Stride + x0,
                  layer.Pixels + static_cast<std::ptrdiff_t>(y) * layer.Stride + std::max(x0, x1), pixel);
    }
}

std::uint32_t Blend(std::uint32_t back, std::uint32_t fore, unsigned coverage) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const unsigned b = back >> shift & 0xFF, f = fore >> shift & 0xFF;
        out |= ((b * (255 - coverage) + f * coverage + 127) / 255) << shift;
    }
    return out;
}

void BlendGlyph(const TPixelLayer& layer, const FT_Bitmap& bitmap, std::int32_t left, std::int32_t top, std::uint32_t fore) {
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const std::int32_t y = top + static_cast<std::int32_t>(row);
        if (y < 0 || y >= layer.Height) continue;
        for (unsigned column = 0; column < bitmap.width; ++column) {
            const std::int32_t x = left + static_cast<std::int32_t>(column);
            if (x < 0 || x >= layer.Width) continue;
            const unsigned coverage = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                          ? (bitmap.buffer[row * bitmap.pitch + column / 8] >> (7 - column % 8) & 1) * 255u
                                          : bitmap.buffer[row * bitmap.pitch + column];
            std::uint32_t& pixel = layer.Pixels[static_cast<std::ptrdiff_t>(y) * layer.Stride + x];
            pixel = Blend(pixel, fore, coverage);
        }
    }
}

TTextBox LayOut(const TPixelLayer* layer, std::int32_t x, std::int32_t y, std::int32_t pixelHeight, std::uint32_t fore,
                std::uint32_t back, std::string_view text) {
    FT_Face face = Face();
    if (face == nullptr || text.empty() || pixelHeight <= 0) return {};
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelHeight)) != 0) return {};
    const std::int32_t ascent = CeilPixels(face->size->metrics.ascender);
    const std::int32_t height = ascent + CeilPixels(-face->size->metrics.descender);

    std::int32_t pen = x;
    for (char32_t character : DecodeUtf8(text)) {
        if (FT_Load_Char(face, character, layer != nullptr ? FT_LOAD_RENDER : FT_LOAD_DEFAULT) != 0) continue;
        const std::int32_t advance = RoundPixels(face->glyph->advance.x);
        if (layer != nullptr) {
            FillRect(*layer, pen, y, advance, height, back);
            BlendGlyph(*layer, face->glyph->bitmap, pen + face->glyph->bitmap_left, y + ascent - face->glyph->bitmap_top, fore);
        }
        pen += advance;
    }
    return {pen - x, height};
}

// Layer pixels hold red in the high byte; colours name it in the low byte.
std::uint32_t PixelOfColor(std::uint32_t color) {
    return (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF);
}

}  // namespace

std::u32string DecodeUtf8(std::string_view text) {
    std::u32string characters;
    characters.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 0;
        char32_t value = 0, least = 0;
        if (lead < 0x80) {
            length = 1, value = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, value = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, value = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, value = lead & 0x07, least = 0x10000;
        }
        bool valid = length != 0 && at + length <= text.size();
        for (std::size_t n = 1; valid && n < length; ++n) {
            const unsigned char next = static_cast<unsigned char>(text[at + n]);
            valid = (next & 0xC0) == 0x80;
            value = value << 6 | (next & 0x3F);
        }
        valid = valid && value >= least && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
        characters.push_back(valid ? value : U'\uFFFD');
        at += valid ? length : 1;
    }
    return characters;
}

std::int32_t PixelHeightForPoints(std::int32_t points) {
    // Rounded to the nearest pixel, as MulDiv rounds.
    return static_cast<std::int32_t>((static_cast<std::int64_t>(points) * X11.Dpi + 36) / 72);
}

TTextBox DrawText(const TPixelLayer& layer, std::int32_t x, std::int32_t y, std::int32_t pixelHeight, std::uint32_t fore,
                  std::uint32_t back, std::string_view text) {
    return LayOut(&layer, x, y, pixelHeight, fore, back, text);
}

TTextBox MeasureText(std::int32_t pixelHeight, std::string_view text) {
    return LayOut(nullptr, 0, 0, pixelHeight, 0, 0, text);
}

void TCanvas::TextOut(std::int32_t x, std::int32_t y, std::string_view text) {
    TTextDrawing drawing{x, y, Font.Size, Font.Color, Brush.Color, std::string(text)};
    if (LastText == drawing) return;
    DrawText(Pixels(), x, y, PixelHeightForPoints(Font.Size), PixelOfColor(Font.Color), PixelOfColor(Brush.Color), text);
    LastText = std::move(drawing);
    Owner.Invalidate();
}
