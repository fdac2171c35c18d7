// What the show puts on the screen: each frame of the explosion, the message after it, and the
// sound and the hidden pointer of the first click.

#include "platform/PixelLayer.h"
#include "platform/Sound.h"
#include "shell/MainForm.h"

namespace {

// The frame is built off the screen and only then shown, so no half frame is ever seen.
void ShowFrame(TImage& image1, TImage& desktop, TFrameComposer& composer, std::int32_t width, std::int32_t height,
               std::span<const TBlockCopy> copies) {
    image1.Repaint(composer.Compose(image1.Canvas().Pixels(), desktop.Canvas().Pixels(), width, height, copies));
}

// X comes from the height and Y from the width, as the message has always been placed.
void ShowMessage(TImage& image1, const std::string& text) {
    TCanvas& canvas = image1.Canvas();
    canvas.Font.Size = 40;
    canvas.Font.Color = 0xFFFFFF;
    canvas.Brush.Color = 0;
    canvas.TextOut(image1.Height / 4, image1.Width / 2, text);
}

}  // namespace

// The primary monitor's frame fills the screen as measured now; every other monitor's blocks
// take their step with it, frame by frame, over that monitor's copy.
void TForm1::DrawFrame(std::span<const TBlockCopy> copies) {
    ShowFrame(Image1, Desktop, Composer, Screen.Width(), Screen.Height(), copies);
    for (auto& other : OtherMonitors) {
        ShowFrame(other->Image1, other->Desktop, other->Composer, other->Image1.Width, other->Image1.Height, other->BlockField.Step());
    }
}

void TForm1::DrawMessage() {
    ShowMessage(Image1, Settings.PrintString);
    for (auto& other : OtherMonitors) ShowMessage(other->Image1, Settings.PrintString);
}

void TForm1::StartSound() { PlayWaveResource("WAV"); }

void TForm1::HidePointer() {
    TForm::HidePointer();
    for (auto& other : OtherMonitors) other->HidePointer();
}
