// The Win32 pictures: DIB sections, the program's own pixels, which GDI can draw text on too.

#include "platform/win32/Connection.h"

#include <algorithm>
#include <string>

namespace {

struct TFace {
    std::wstring Name;
    BYTE CharSet;
};

// "ＭＳ Ｐゴシック", the Japanese gothic face. Where it is not installed, the charset still
// leads Windows to a face that has the Japanese characters.
const TFace JapaneseFace{L"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF", SHIFTJIS_CHARSET};

// The face for text in the system's own code page, fixed at start: the Japanese gothic face on a
// Japanese system, else the outline face of the classic dialog face, which is smooth at any size
// where the classic one is a bitmap made for small sizes, and which font linking completes with
// the faces of other scripts.
const TFace& SystemFace() {
    static const TFace face = [] {
        LOGFONTW system{};
        GetObjectW(GetStockObject(SYSTEM_FONT), sizeof system, &system);
        if (GetSystemMetrics(SM_DBCSENABLED) != 0 && system.lfCharSet == SHIFTJIS_CHARSET) return JapaneseFace;
        return TFace{L"Microsoft Sans Serif", DEFAULT_CHARSET};
    }();
    return face;
}

const TFace& FaceFor(TCharset charset) { return charset == TCharset::ShiftJis ? JapaneseFace : SystemFace(); }

// The text's bytes as the characters they stand for: drawn as such, they read the same on a
// system of any code page.
std::wstring WideText(std::string_view text, TCharset charset) {
    const UINT codePage = charset == TCharset::ShiftJis ? 932 : CP_ACP;
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    if (length > 0) MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// Lines that wrap break between words, and inside a word (or between characters of a text
// without spaces) where one is wider than a line.
constexpr UINT WrapFormat = DT_LEFT | DT_TOP | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_NOCLIP;

struct TWin32Picture : TNativePicture {
    HDC Dc = nullptr;
    HBITMAP Bitmap = nullptr;
    HGDIOBJ FirstBitmap = nullptr;
    std::uint32_t* Bits = nullptr;
    HFONT Font = nullptr;
    std::int32_t FontHeight = 0;
    TCharset FontCharset = TCharset::Default;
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
        const std::int32_t height = -MulDiv(look.Points, dpi, 72);
        if (Font == nullptr || FontHeight != height || FontCharset != look.Charset) {
            // A font still selected into the context cannot be deleted.
            SelectObject(Dc, GetStockObject(SYSTEM_FONT));
            if (Font != nullptr) DeleteObject(Font);
            const TFace& face = FaceFor(look.Charset);
            Font = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, face.CharSet, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face.Name.c_str());
            if (Font == nullptr) throw SystemFailure("The message's font could not be made", "CreateFontW");
            FontHeight = height;
            FontCharset = look.Charset;
        }
        SelectObject(Dc, Font);
    }

    TTextSize MeasureText(const TTextLook& look, std::int32_t dpi, std::string_view text) override {
        SelectFont(look, dpi);
        std::wstring wide = WideText(text, look.Charset);
        if (wide.empty()) return {};
        if (look.WrapWidth > 0) {
            RECT box{0, 0, look.WrapWidth, 0};
            DrawTextW(Dc, wide.data(), static_cast<int>(wide.size()), &box, WrapFormat | DT_CALCRECT);
            return {box.right - box.left, box.bottom - box.top};
        }
        SIZE size{};
        GetTextExtentPoint32W(Dc, wide.data(), static_cast<int>(wide.size()), &size);
        return {size.cx, size.cy};
    }

    void DrawText(std::int32_t x, std::int32_t y, const TTextLook& look, std::int32_t dpi, std::string_view text) override {
        SelectFont(look, dpi);
        SetTextColor(Dc, look.Color);
        SetBkColor(Dc, look.Background);
        SetBkMode(Dc, OPAQUE);
        SetTextAlign(Dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
        std::wstring wide = WideText(text, look.Charset);
        if (look.WrapWidth > 0) {
            RECT box{x, y, x + look.WrapWidth, y};
            DrawTextW(Dc, wide.data(), static_cast<int>(wide.size()), &box, WrapFormat);
        } else {
            TextOutW(Dc, x, y, wide.data(), static_cast<int>(wide.size()));
        }
        GdiFlush();
    }
};

}  // namespace

std::unique_ptr<TNativePicture> NewWin32Picture(std::int32_t width, std::int32_t height) {
    return std::make_unique<TWin32Picture>(width, height);
}

HDC PictureDc(TNativePicture& picture) { return static_cast<TWin32Picture&>(picture).Dc; }
