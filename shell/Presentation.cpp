// What the show puts on the screen: each frame of the explosion, the message after it, and the
// sound and the hidden pointer of the first click, on every monitor's window alike.

#include "engine/Settings.h"
#include "platform/PixelLayer.h"
#include "platform/Sound.h"
#include "shell/MainForm.h"

#include <algorithm>

void TMonitorForm::ShowFrame(std::span<const TBlockCopy> copies, std::int32_t width, std::int32_t height) {
    Image1.Repaint(Composer.Compose(Image1.Canvas().Pixels(), Desktop.Canvas().Pixels(), width, height, copies));
}

// X comes from the height and Y from the width, as the message has always been placed. Where
// any of it would leave the screen there (a wide screen puts Y below it, a narrow one the end of
// the text past its right edge), it moves the least that brings it wholly on, in each direction
// where it fits at all; text wider than the screen breaks onto lines as wide as the screen. It is
// laid out once, since it is drawn again at every idle call.
void TMonitorForm::ShowMessage(const std::string& text) {
    TCanvas& canvas = Image1.Canvas();
    canvas.Font.Size = 40;
    canvas.Font.Color = 0xFFFFFF;
    canvas.Font.Charset = text == DefaultPrintString ? DefaultPrintStringCharset : TCharset::Default;
    canvas.Brush.Color = 0;
    if (!MessagePlace) {
        TTextSize size = canvas.TextExtent(text);
        const std::int32_t wrapWidth = size.Width > Image1.Width ? Image1.Width : 0;
        if (wrapWidth > 0) size = canvas.TextExtent(text, wrapWidth);
        const auto onScreen = [](std::int32_t place, std::int32_t extent, std::int32_t room) {
            return extent <= room ? std::min(place, room - extent) : place;
        };
        MessagePlace = {onScreen(Image1.Height / 4, size.Width, Image1.Width), onScreen(Image1.Width / 2, size.Height, Image1.Height), wrapWidth};
    }
    canvas.TextOut(MessagePlace->Left, MessagePlace->Top, text, MessagePlace->WrapWidth);
}

// The main window's blocks are the ones the sequence stepped, and its frame fills the screen as
// measured now; every other monitor's blocks take their step with them, frame by frame, over
// that monitor's copy.
void TForm1::DrawFrame(std::span<const TBlockCopy> copies) {
    for (TMonitorForm* form : MonitorForms()) {
        if (form == this) {
            ShowFrame(copies, Screen.Width(), Screen.Height());
        } else {
            form->ShowFrame(form->BlockField.Step(), form->Image1.Width, form->Image1.Height);
        }
    }
}

void TForm1::DrawMessage() {
    for (TMonitorForm* form : MonitorForms()) form->ShowMessage(Settings.PrintString);
}

void TForm1::StartSound() { PlayWaveResource("WAV"); }

void TForm1::HidePointer() {
    for (TMonitorForm* form : MonitorForms()) form->TForm::HidePointer();
}
