// The layer's forms, pictures and screen on Linux, whichever desktop runs them.

#include "platform/Forms.h"

#include "platform/Application.h"
#include "platform/linux/Desktop.h"
#include "platform/linux/Text.h"

#include <array>

// Passes the platform-neutral classes' work to the backend in LinuxDesktop, which must be set
// before a form, canvas or screen copy is constructed. Drawing and showing are separate steps:
// TextOut changes a picture and marks its form, and PaintOnePendingForm later repaints that form's
// images.
TScreen Screen;
std::vector<TForm*> AllForms;

namespace {

// Rounded to the nearest pixel, as Windows rounds points to pixels.
std::int32_t PixelHeightForPoints(std::int32_t points) {
    // Adding 36, half the divisor, rounds to nearest: 10 points at 96 dpi give (960 + 36) / 72 =
    // 13.
    return static_cast<std::int32_t>((static_cast<std::int64_t>(points) * LinuxDesktop->Dpi() + 36) / 72);
}

// Layer pixels hold red in the high byte; colours name it in the low byte.
std::uint32_t PixelOfColor(std::uint32_t color) { return (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF); }

}  // namespace

TCanvas::TCanvas(TImage& owner, std::int32_t width, std::int32_t height) : Owner(owner) {
    if (width <= 0 || height <= 0) throw Exception("A picture needs a width and a height above 0");
    Native = LinuxDesktop->NewPicture(width, height);
}

TCanvas::~TCanvas() = default;

TPixelLayer TCanvas::Pixels() {
    // The caller may write through the returned layer, so the remembered text no longer vouches
    // for the pixels.
    LastText.reset();
    return Native->Pixels();
}

void TCanvas::TextOut(std::int32_t x, std::int32_t y, std::string_view text) {
    TTextDrawing drawing{x, y, Font.Size, Font.Color, Brush.Color, std::string(text)};
    // The same text, place, font size and colours are already in the picture, so neither drawing
    // nor a repaint is needed.
    if (LastText == drawing) return;
    DrawText(Pixels(), x, y, PixelHeightForPoints(Font.Size), PixelOfColor(Font.Color), PixelOfColor(Brush.Color), text);
    // Must follow the Pixels() call above, which clears LastText.
    LastText = std::move(drawing);
    Owner.Invalidate();
}

void TImage::Invalidate() { Owner.PaintPending = true; }

void TImage::Repaint() { Repaint(std::array{TRect{0, 0, Width, Height}}); }

void TImage::Repaint(std::span<const TRect> parts) {
    // Picture stays null until Canvas() is first called, so an image never drawn on has nothing to
    // show.
    if (!Picture || !Visible || !Owner.Visible) return;
    Owner.Native->Repaint(*this, parts);
}

TForm::TForm() {
    Native = LinuxDesktop->NewWindow(*this);
    AllForms.push_back(this);
}

TForm::~TForm() {
    // Otherwise PaintOnePendingForm would reach a destroyed form.
    std::erase(AllForms, this);
    Images.clear();
}

void TForm::Show() {
    Native->Show();
    Visible = true;
}

void TForm::Close() {
    if (Application.MainForm == this) Application.Terminate();
}

void TForm::HidePointer() { Native->HidePointer(); }

void ClickForm(TForm& form, std::int32_t x, std::int32_t y) {
    // Images are painted first to last, so the search runs backwards to meet the topmost one
    // first.
    for (auto image = form.Images.rbegin(); image != form.Images.rend(); ++image) {
        const TImage& i = **image;
        if (i.Visible && x >= i.Left && x < i.Left + i.Width && y >= i.Top && y < i.Top + i.Height) {
            if (i.OnClick) i.OnClick();
            // An image without a handler still takes the click; the form does not get it.
            return;
        }
    }
    if (form.OnClick) form.OnClick();
}

bool PaintOnePendingForm() {
    for (TForm* form : AllForms) {
        if (!form->PaintPending) continue;
        // Cleared before painting, so an Invalidate made meanwhile is kept for the next call.
        form->PaintPending = false;
        for (TImage* image : form->Images) image->Repaint();
        return true;
    }
    return false;
}

std::int32_t TScreen::Width() const { return LinuxDesktop->ScreenWidth(); }
std::int32_t TScreen::Height() const { return LinuxDesktop->ScreenHeight(); }

TScreenCanvas::TScreenCanvas() : Native(LinuxDesktop->NewScreenCopy()) {}
TScreenCanvas::~TScreenCanvas() = default;

void TScreenCanvas::CopyTo(TCanvas& target, std::int32_t width, std::int32_t height) { Native->CopyTo(target, width, height); }
