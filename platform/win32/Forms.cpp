/*
 * Draws the program's windows with GDI. A canvas keeps a memory device context over pixels the
 * program can also write itself, so text and direct pixel work land in the same picture. A picture
 * reaches its window by two routes: invalidating marks the image's area for a later WM_PAINT,
 * which draws the visible images in list order, while repainting copies the given parts at once.
 * The window procedure finds its form through the pointer stored in the window, and passes clicks
 * and close requests to it. The screen's contents enter a canvas by a copy from the screen's own
 * device context.
 */
#include "platform/Forms.h"

#include "platform/Application.h"
#include "platform/win32/Windows.h"

#include <algorithm>
#include <array>
#include <string>

TScreen Screen;

namespace {

// The font every new canvas starts with, fixed at start: the Japanese gothic face where the
// system runs in a Japanese code page, else the classic dialog face.
struct TDefaultFont {
    std::string Face;
    BYTE CharSet;
    int PixelsPerInch;
};

// Worked out at the first call and kept. The pixels per inch are the screen's, or 96 when no
// screen context can be had.
const TDefaultFont& DefaultFont() {
    static const TDefaultFont font = [] {
        LOGFONTA system{};
        GetObjectA(GetStockObject(SYSTEM_FONT), sizeof system, &system);
        HDC screen = GetDC(nullptr);
        const int pixelsPerInch = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
        if (screen != nullptr) ReleaseDC(nullptr, screen);
        // Both tests are needed: a Chinese system has double-byte characters too, but its system
        // font has another character set, so it gets the classic face.
        if (GetSystemMetrics(SM_DBCSENABLED) != 0 && system.lfCharSet == SHIFTJIS_CHARSET) {
            // "ＭＳ Ｐゴシック" in Shift-JIS, the encoding the face name is given in.
            return TDefaultFont{"\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E", SHIFTJIS_CHARSET, pixelsPerInch};
        }
        return TDefaultFont{"MS Sans Serif", DEFAULT_CHARSET, pixelsPerInch};
    }();
    return font;
}

LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The class is registered at the first call. If that throws, the static stays unset and the next
// call tries again.
const char* FormClass() {
    static const char* name = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = FormProcedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hIcon = LoadIconA(windowClass.hInstance, MAKEINTRESOURCEA(1));
        windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        windowClass.lpszClassName = "TForm1";
        RegisterWindowClass(windowClass);
        return "TForm1";
    }();
    return name;
}

}  // namespace

// A picture is a DIB section: the program's own pixels, which GDI can draw text on too.
struct TCanvas::TNative {
    HDC Dc = nullptr;
    HBITMAP Bitmap = nullptr;
    // The bitmap the context was created with, kept so that it can be put back before the context
    // is deleted.
    HGDIOBJ FirstBitmap = nullptr;
    std::uint32_t* Bits = nullptr;
    HFONT Font = nullptr;
    std::int32_t FontHeight = 0;
    std::int32_t Width = 0, Height = 0;

    // The order matters: GDI does not delete a bitmap or font while a context has it selected, so
    // the first bitmap and a stock font go back in before the objects are freed. The null checks
    // cover a canvas whose constructor threw halfway.
    ~TNative() {
        if (Dc != nullptr) {
            SelectObject(Dc, FirstBitmap);
            SelectObject(Dc, GetStockObject(SYSTEM_FONT));
            DeleteDC(Dc);
        }
        if (Bitmap != nullptr) DeleteObject(Bitmap);
        if (Font != nullptr) DeleteObject(Font);
    }
};

TCanvas::TCanvas(TImage& owner, std::int32_t width, std::int32_t height) : Native(std::make_unique<TNative>()), Owner(owner) {
    // Checked before anything is allocated; the height is negated below, so a negative one would
    // turn the rows upside down instead of failing.
    if (width <= 0 || height <= 0) throw Exception("A picture needs a width and a height above 0");
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    Native->Dc = CreateCompatibleDC(nullptr);
    if (Native->Dc == nullptr) throw SystemFailure("Out of resources for a picture of the screen's size", "CreateCompatibleDC");
    void* bits = nullptr;
    Native->Bitmap = CreateDIBSection(Native->Dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (Native->Bitmap == nullptr) throw SystemFailure("Out of resources for a picture of the screen's size", "CreateDIBSection");
    Native->Bits = static_cast<std::uint32_t*>(bits);
    Native->FirstBitmap = SelectObject(Native->Dc, Native->Bitmap);
    Native->Width = width;
    Native->Height = height;
}

TCanvas::~TCanvas() = default;

// Forgets the last text, because the caller may write over it: the same text must then be drawn
// again, not skipped.
TPixelLayer TCanvas::Pixels() {
    LastText.reset();
    // GDI may still be drawing on these pixels.
    GdiFlush();
    // Rows of 32-bit pixels need no padding, so each row starts Width pixels after the one before.
    return {Native->Bits, Native->Width, Native->Height, Native->Width};
}

// Does nothing when place, size, colours and text all equal the last drawing, which spares both
// the drawing and the window's repaint.
void TCanvas::TextOut(std::int32_t x, std::int32_t y, std::string_view text) {
    TTextDrawing drawing{x, y, Font.Size, Font.Color, Brush.Color, std::string(text)};
    if (LastText == drawing) return;
    const TDefaultFont& font = DefaultFont();
    // Points to pixels: size 12 at 96 pixels per inch gives 12 * 96 / 72 = 16, passed as -16,
    // since a negative height asks for the height of the characters without the internal leading.
    const std::int32_t height = -MulDiv(Font.Size, font.PixelsPerInch, 72);
    if (Native->Font == nullptr || Native->FontHeight != height) {
        // A font still selected into the context cannot be deleted.
        SelectObject(Native->Dc, GetStockObject(SYSTEM_FONT));
        if (Native->Font != nullptr) DeleteObject(Native->Font);
        Native->Font = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, font.CharSet, OUT_DEFAULT_PRECIS,
                                   CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, font.Face.c_str());
        if (Native->Font == nullptr) throw SystemFailure("The message's font could not be made", "CreateFontA");
        Native->FontHeight = height;
    }
    SelectObject(Native->Dc, Native->Font);
    SetTextColor(Native->Dc, Font.Color);
    SetBkColor(Native->Dc, Brush.Color);
    SetBkMode(Native->Dc, OPAQUE);
    SetTextAlign(Native->Dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    TextOutA(Native->Dc, x, y, text.data(), static_cast<int>(text.size()));
    GdiFlush();
    // Remembered only once drawn, so a font failure above leaves the text to be tried again.
    LastText = std::move(drawing);
    Owner.Invalidate();
}

struct TForm::TNative {
    HWND Handle = nullptr;

    void PaintImage(HDC dc, const TImage& image) const { PaintImagePart(dc, image, {0, 0, image.Width, image.Height}); }

    // The part is in the picture's own pixels and is cut to both the image and the picture. The
    // right edge comes from the uncut left: a part at -10 of width 50 becomes 0 to 40, not 0 to
    // 50. The image must have a picture.
    void PaintImagePart(HDC dc, const TImage& image, const TRect& part) const {
        const TCanvas::TNative& picture = *image.Picture->Native;
        const int left = std::max(part.Left, 0), top = std::max(part.Top, 0);
        const int right = std::min({part.Left + part.Width, image.Width, picture.Width});
        const int bottom = std::min({part.Top + part.Height, image.Height, picture.Height});
        if (left >= right || top >= bottom) return;
        BitBlt(dc, image.Left + left, image.Top + top, right - left, bottom - top, picture.Dc, left, top, SRCCOPY);
    }
};

HWND FormHandle(const TForm& form) { return form.Native->Handle; }

void TImage::Invalidate() {
    const RECT area{Left, Top, Left + Width, Top + Height};
    InvalidateRect(Owner.Native->Handle, &area, FALSE);
}

void TImage::Repaint() { Repaint(std::array{TRect{0, 0, Width, Height}}); }

// Draws without waiting for WM_PAINT; the flush sends GDI's batched copies on before returning.
// Without a picture, or while image or form is hidden, it does nothing.
void TImage::Repaint(std::span<const TRect> parts) {
    if (!Picture || !Visible || !Owner.Visible) return;
    HDC dc = GetDC(Owner.Native->Handle);
    for (const TRect& part : parts) Owner.Native->PaintImagePart(dc, *this, part);
    ReleaseDC(Owner.Native->Handle, dc);
    GdiFlush();
}

namespace {

LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        // Messages that come before WM_NCCREATE find no form and get the default handling.
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
    }
    TForm* form = reinterpret_cast<TForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (form == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    try {
        switch (message) {
        case WM_ERASEBKGND:
            // The pictures cover the window: erasing first would only flicker.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            for (const TImage* image : form->Images) {
                if (image->Visible && image->Picture) form->Native->PaintImage(dc, *image);
            }
            EndPaint(window, &paint);
            return 0;
        }
        case WM_LBUTTONUP: {
            // The casts keep the sign: 0xFFFF is -1, a point left of or above the window, not
            // 65535.
            const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
            // The topmost visible image under the pointer takes the click; elsewhere the form does.
            for (auto image = form->Images.rbegin(); image != form->Images.rend(); ++image) {
                const TImage& i = **image;
                if (i.Visible && x >= i.Left && x < i.Left + i.Width && y >= i.Top && y < i.Top + i.Height) {
                    // An image without a handler still takes the click, so the form does not get
                    // it.
                    if (i.OnClick) i.OnClick();
                    return 0;
                }
            }
            if (form->OnClick) form->OnClick();
            return 0;
        }
        case WM_CLOSE:
            form->Close();
            // Returning here keeps the default handling from destroying the window, which is left
            // to the form's destructor.
            return 0;
        default:
            break;
        }
    } catch (const Exception& error) {
        ShowErrorFromHandler(error);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

TForm::TForm() : Native(std::make_unique<TNative>()) {
    const TRect& place = LaidOutFormPlace;
    Native->Handle = CreateWindowExA(WS_EX_TOPMOST, FormClass(), "Form1", WS_POPUP | WS_CLIPCHILDREN, place.Left, place.Top,
                                     place.Width, place.Height, ApplicationWindow, nullptr, GetModuleHandleA(nullptr), this);
    if (Native->Handle == nullptr) throw SystemFailure("The window could not be created", "CreateWindowExA");
}

TForm::~TForm() {
    Images.clear();
    // Cleared first, so that the messages DestroyWindow sends no longer reach the form being
    // destroyed.
    SetWindowLongPtrA(Native->Handle, GWLP_USERDATA, 0);
    DestroyWindow(Native->Handle);
}

void TForm::Show() {
    // The window's own place is the primary monitor too: where maximizing is not carried out
    // (Wine on a desktop without a window manager), it covers the screen all the same.
    SetWindowPos(Native->Handle, nullptr, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(Native->Handle, SW_SHOWMAXIMIZED);
    Visible = true;
    SetForegroundWindow(Native->Handle);
    // Paints now, without waiting for the message loop, if any of the window needs it.
    UpdateWindow(Native->Handle);
}

// Closing any form but the main one has no effect.
void TForm::Close() {
    if (Application.MainForm == this) Application.Terminate();
}

// Windows keeps a count and hides the pointer while it is below 0, so each call needs its own
// ShowCursor(TRUE) to undo it.
void TForm::HidePointer() { ShowCursor(FALSE); }

std::int32_t TScreen::Width() const { return GetSystemMetrics(SM_CXSCREEN); }
std::int32_t TScreen::Height() const { return GetSystemMetrics(SM_CYSCREEN); }

struct TScreenCanvas::TNative {
    HDC Dc = nullptr;
};

TScreenCanvas::TScreenCanvas() : Native(std::make_unique<TNative>()) {
    Native->Dc = GetDC(nullptr);
    if (Native->Dc == nullptr) throw SystemFailure("The screen could not be copied", "GetDC");
}

TScreenCanvas::~TScreenCanvas() { ReleaseDC(nullptr, Native->Dc); }

// Copies from the desktop's origin, the primary monitor's corner, with no scaling. GDI may still
// be at work on return; Pixels flushes before handing the pixels out.
void TScreenCanvas::CopyTo(TCanvas& target, std::int32_t width, std::int32_t height) {
    BitBlt(target.Native->Dc, 0, 0, width, height, Native->Dc, 0, 0, SRCCOPY);
}
