// What the show puts on the screen: each frame of the explosion, the message after it, and the
// sound and the hidden pointer of the first click.

#include "platform/PixelLayer.h"
#include "platform/Sound.h"
#include "shell/MainForm.h"

// The frame is built off the screen and only then shown, so no half frame is ever seen.
void TForm1::DrawFrame(std::span<const TBlockCopy> copies) {
    Image1.Repaint(Composer.Compose(Image1.Canvas().Pixels(), Desktop.Canvas().Pixels(), Screen.Width(), Screen.Height(), copies));
}

// X comes from the height and Y from the width, as the message has always been placed.
void TForm1::DrawMessage() {
    TCanvas& canvas = Image1.Canvas();
    canvas.Font.Size = 40;
    canvas.Font.Color = 0xFFFFFF;
    canvas.Brush.Color = 0;
    canvas.TextOut(Image1.Height / 4, Image1.Width / 2, Settings.PrintString);
}

void TForm1::StartSound() { PlayWaveResource("WAV"); }

void TForm1::HidePointer() { TForm::HidePointer(); }
