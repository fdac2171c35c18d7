// The Win32 pictures: DIB sections, the program's own pixels, which GDI can draw text on too.

#include "platform/win32/Connection.h"

#include <string>

namespace {

// The font every new canvas starts with, fixed at start: the Japanese gothic face where the
// system runs in a Japanese code page, else the classic dialog face.
struct TDefaultFont {
    std::string Face;
    BYTE CharSet;
};

const TDefaultFont& DefaultFont() {
    static const TDefaultFont font = [] {
        LOGFONTA system{};
        GetObjectA(GetStockObject(SYSTEM_FONT), sizeof system, &system);
        if (GetSystemMetrics(SM_DBCSENABLED) != 0 && system.lfCharSet == SHIFTJIS_CHARSET) {
            // "ＭＳ Ｐゴシック" in Shift-JIS, the encoding the face name is given in.
            return TDefaultFont{"\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E", SHIFTJIS_CHARSET};
        }
        return TDefaultFont{"MS Sans Serif", DEFAULT_CHARSET};
    }();
    return font;
}

struct TWin32Picture : TNativePicture {
    HDC Dc = nullptr;
    HBITMAP Bitmap = nullptr;
    HGDIOBJ FirstBitmap = nullptr;
    std::uint32_t* Bits = nullptr;
    HFONT Font = nullptr;
    std::int32_t FontHeight = 0;
    std::int32_t Width = 0, Height = 0;

    TWin32Picture(std::int32_t width, std::int32_t height) : Width(width), Height(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        Dc = CreateCompatibleDC(nullptr);
        if (Dc == nullptr) throw SystemFailure("Out of resources for a picture of the screen's size", "CreateCompatibleDC");
        void* bits = nullptr;
        Bitmap = CreateDIBSection(Dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (Bitmap == nullptr) {
            DeleteDC(Dc);
            throw SystemFailure("Out of resources for a picture of the screen's size", "CreateDIBSection");
        }
        Bits = static_cast<std::uint32_t*>(bits);
        FirstBitmap = SelectObject(Dc, Bitmap);
    }

    ~TWin32Picture() override {
        SelectObject(Dc, FirstBitmap);
        SelectObject(Dc, GetStockObject(SYSTEM_FONT));
        DeleteDC(Dc);
        DeleteObject(Bitmap);
        if (Font != nullptr) DeleteObject(Font);
    }

    TPixelLayer Pixels() override {
        // GDI may still be drawing on these pixels.
        GdiFlush();
        return {Bits, Width, Height, Width};
    }

    void SelectFont(const TTextLook& look, std::int32_t dpi) {
        const TDefaultFont& face = DefaultFont();
        const std::int32_t height = -MulDiv(look.Points, dpi, 72);
        if (Font == nullptr || FontHeight != height) {
            // A font still selected into the context cannot be deleted.
            SelectObject(Dc, GetStockObject(SYSTEM_FONT));
            if (Font != nullptr) DeleteObject(Font);
            Font = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, face.CharSet, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face.Face.c_str());
            if (Font == nullptr) throw SystemFailure("The message's font could not be made", "CreateFontA");
            FontHeight = height;
        }
        SelectObject(Dc, Font);
    }

    TTextSize MeasureText(const TTextLook& look, std::int32_t dpi, std::string_view text) override {
        SelectFont(look, dpi);
        SIZE size{};
        if (!text.empty()) GetTextExtentPoint32A(Dc, text.data(), static_cast<int>(text.size()), &size);
        return {size.cx, size.cy};
    }

    void DrawText(std::int32_t x, std::int32_t y, const TTextLook& look, std::int32_t dpi, std::string_view text) override {
        SelectFont(look, dpi);
        SetTextColor(Dc, look.Color);
        SetBkColor(Dc, look.Background);
        SetBkMode(Dc, OPAQUE);
        SetTextAlign(Dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
        TextOutA(Dc, x, y, text.data(), static_cast<int>(text.size()));
        GdiFlush();
    }
};

}  // namespace

std::unique_ptr<TNativePicture> NewWin32Picture(std::int32_t width, std::int32_t height) {
    return std::make_unique<TWin32Picture>(width, height);
}

HDC PictureDc(TNativePicture& picture) { return static_cast<TWin32Picture&>(picture).Dc; }
