// The layer's forms, images, canvases and screen, written once for every desktop.

#include "platform/Forms.h"

#include "platform/Exception.h"

#include <algorithm>
#include <array>

TScreen Screen;
std::unique_ptr<TDesktop> CurrentDesktop;

namespace {

// Every form that exists, oldest first.
std::vector<TForm*> AllForms;

}  // namespace

TCanvas::TCanvas(TImage& owner, std::int32_t width, std::int32_t height) : Owner(owner) {
    // Refused before the backend is asked for anything. TImage::Canvas stores the canvas only once
    // it is built, so after this throw the image still has no picture and the next call tries
    // again.
    if (width <= 0 || height <= 0) throw Exception("A picture needs a width and a height above 0");
    Native = CurrentDesktop->NewPicture(width, height);
}

TCanvas::~TCanvas() = default;

TPixelLayer TCanvas::Pixels() {
    // The caller may draw over the text, so the same TextOut afterwards must really draw again.
    LastText.reset();
    return Native->PixelsToChange();
}

void TCanvas::TextOut(std::int32_t x, std::int32_t y, std::string_view text, std::int32_t wrapWidth) {
    TTextDrawing drawing{x, y, Look(wrapWidth), std::string(text)};
    // The look is part of the comparison, so a changed font colour draws again. Just the latest
    // drawing is remembered: texts A, B, A are drawn three times.
    if (LastText == drawing) return;
    Native->DrawText(x, y, drawing.Look, Owner.Owner.Monitor.Dpi, text);
    LastText = std::move(drawing);
    Owner.Invalidate();
}

TTextSize TCanvas::TextExtent(std::string_view text, std::int32_t wrapWidth) {
    return Native->MeasureText(Look(wrapWidth), Owner.Owner.Monitor.Dpi, text);
}

TTextLook TCanvas::Look(std::int32_t wrapWidth) const { return {Font.Size, Font.Color, Brush.Color, Font.Charset, wrapWidth}; }

// The form keeps a plain pointer and does not own the image, so the image must outlive the form's
// painting and clicks. The order of construction is the stacking order: later images are painted
// over earlier ones.
TImage::TImage(TForm& owner) : Owner(owner) { owner.Images.push_back(this); }

TCanvas& TImage::Canvas() {
    if (!Picture) Picture = std::make_unique<TCanvas>(*this, Width, Height);
    return *Picture;
}

void TImage::Invalidate() { Owner.Invalidate(); }

void TImage::Repaint() { Repaint(std::array{TRect{0, 0, Width, Height}}); }

// The backends are given the parts clipped to the image and its picture, and none empty.
void TImage::Repaint(std::span<const TRect> parts) {
    if (!Picture || !Visible || !Owner.Visible) return;
    // Pixels rather than PixelsToChange, as just the picture's size is needed: nothing has to wait
    // for the desktop to finish reading.
    const TPixelLayer picture = Picture->Native->Pixels();
    std::vector<TRect> clipped;
    clipped.reserve(parts.size());
    for (const TRect& part : parts) {
        const std::int32_t left = std::max(part.Left, 0), top = std::max(part.Top, 0);
        // The picture keeps its first size while Width and Height may change, so both limit the
        // part. With image and picture 100 by 100, the part {-10, 20, 50, 200} becomes {0, 20, 40,
        // 80}.
        const std::int32_t right = std::min({part.Left + part.Width, Width, picture.Width});
        const std::int32_t bottom = std::min({part.Top + part.Height, Height, picture.Height});
        if (left < right && top < bottom) clipped.push_back({left, top, right - left, bottom - top});
    }
    if (clipped.empty()) return;
    Owner.Native->Put(*Picture->Native, Left, Top, clipped);
}

TForm::TForm() : Monitor(CurrentDesktop->PrimaryMonitor()) {
    Native = CurrentDesktop->NewWindow(*this);
    AllForms.push_back(this);
}

TForm::~TForm() {
    // Taken off the list while the form is still whole, so that PaintOnePendingForm cannot reach a
    // dead one.
    std::erase(AllForms, this);
    Images.clear();
}

// The window's first content is its pictures: they are put on it as soon as it is on the screen.
// A window whose first picture cannot be put counts as never shown.
void TForm::Show() {
    Native->Show(Monitor);
    // Set before painting, because TImage::Repaint puts nothing while its form is not visible.
    Visible = true;
    try {
        PaintRequested();
    } catch (...) {
        Visible = false;
        throw;
    }
}

void TForm::Close() {
    if (Closed) Closed();
}

void TForm::HidePointer() { Native->HidePointer(); }

void TForm::ShowTitle(const std::string& title) { Native->ShowTitle(title); }

void TForm::Invalidate() { PaintPending = true; }

void TForm::Clicked(std::int32_t x, std::int32_t y) {
    // Backwards, so the image painted last gets the click first. A visible image without a handler
    // still takes the click, and the form's own OnClick is not called.
    for (auto image = Images.rbegin(); image != Images.rend(); ++image) {
        const TImage& i = **image;
        if (i.Visible && x >= i.Left && x < i.Left + i.Width && y >= i.Top && y < i.Top + i.Height) {
            if (i.OnClick) i.OnClick();
            return;
        }
    }
    if (OnClick) OnClick();
}

void TForm::CloseRequested() { Close(); }

void TForm::PaintRequested() {
    // Cleared before the pictures are put, so a mark made meanwhile is kept for a later pass.
    PaintPending = false;
    for (TImage* image : Images) image->Repaint();
}

bool TForm::MayComeBack() {
    // Counts down from MostUncovers, 20: the first 20 asks are granted and the 21st is refused.
    // Nothing here fills the count up again.
    if (UncoversLeft == 0) return false;
    --UncoversLeft;
    return true;
}

bool PaintOnePendingForm() {
    // Paints one form a call, the oldest marked one, so the caller can do other work between two
    // forms. A marked form that is not visible just loses its mark.
    for (TForm* form : AllForms) {
        if (!form->PaintPending) continue;
        form->PaintRequested();
        return true;
    }
    return false;
}

std::int32_t TScreen::Width() const { return CurrentDesktop->PrimaryMonitor().Width; }
std::int32_t TScreen::Height() const { return CurrentDesktop->PrimaryMonitor().Height; }
std::vector<TMonitor> TScreen::Monitors() const { return CurrentDesktop->Monitors(); }

TScreenCopy::TScreenCopy() : Native(CurrentDesktop->NewScreenCopy()) {}
TScreenCopy::~TScreenCopy() = default;

void TScreenCopy::CopyTo(TCanvas& target, const TMonitor& monitor) { Native->CopyTo(*target.Native, monitor); }
