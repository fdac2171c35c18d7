#pragma once

#include "platform/Desktop.h"
#include "platform/PixelLayer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TForm;
class TImage;

// The size of an image as laid out on its form; the program gives each image the screen's size
// before it makes the picture.
inline constexpr std::int32_t LaidOutImageSize = 105;

struct TFont {
    std::int32_t Size = 8;       // points
    std::uint32_t Color = 0;     // red in the low byte, blue in the high byte
    TCharset Charset = TCharset::Default;
};

struct TBrush {
    std::uint32_t Color = 0xFFFFFF;
};

// The picture of an image: a 32-bit layer the size the image had when the canvas was first
// asked for, with text drawing on it.
class TCanvas {
public:
    TCanvas(TImage& owner, std::int32_t width, std::int32_t height);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TFont Font;
    TBrush Brush;

    // The layer's pixels, for drawing that sends no change notification.
    TPixelLayer Pixels();

    // Draws the text, bytes in the font's character set, with its top-left corner at (x, y):
    // glyphs in the font colour, each character cell first filled with the brush colour. The
    // text stands on one line, or, with a `wrapWidth` above 0, on lines no wider than that.
    // Tells the image that its picture changed. The same text drawn again over itself, with
    // nothing drawn in between, changes nothing and is skipped.
    void TextOut(std::int32_t x, std::int32_t y, std::string_view text, std::int32_t wrapWidth = 0);
    // The box TextOut would fill with the text, in the font as it is now.
    TTextSize TextExtent(std::string_view text, std::int32_t wrapWidth = 0);

    std::unique_ptr<TNativePicture> Native;

private:
    TTextLook Look(std::int32_t wrapWidth) const;
    struct TTextDrawing {
        std::int32_t X, Y;
        TTextLook Look;
        std::string Text;
        bool operator==(const TTextDrawing&) const = default;
    };
    // Cleared whenever the pixels are handed out for other drawing.
    std::optional<TTextDrawing> LastText;
    TImage& Owner;
};

// A picture on a form. It covers its rectangle of the form's window when visible.
class TImage {
public:
    explicit TImage(TForm& owner);

    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Width = LaidOutImageSize;
    std::int32_t Height = LaidOutImageSize;
    bool Visible = true;
    std::function<void()> OnClick;

    // The picture's canvas; the first use makes the picture, at the image's size then.
    TCanvas& Canvas();
    // Sends the picture to the window at once, to be on the screen before the picture changes.
    void Repaint();
    // The same for those parts of the picture only.
    void Repaint(std::span<const TRect> parts);
    // Marks the image for painting when the message loop next runs out of messages.
    void Invalidate();

    TForm& Owner;
    std::unique_ptr<TCanvas> Picture;
};

// A top-level window: borderless, above other windows, covering its monitor when shown.
class TForm : public TWindowEvents {
public:
    TForm();
    virtual ~TForm();
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    std::function<void()> OnCreate;
    std::function<void()> OnClick;
    // The monitor the window covers: the primary one unless set before Show.
    TMonitor Monitor;

    // Shows the window maximized over its monitor, in front of all others.
    void Show();
    // The close request, which the form passes to Closed: the application sets that on its main
    // form, to end its loop.
    void Close();
    std::function<void()> Closed;
    // From now on the pointer is invisible over this window.
    void HidePointer();
    // Marks the window for painting when the message loop next runs out of messages.
    void Invalidate();
    // The application's title, which the desktop shows for the program.
    void ShowTitle(const std::string& title);

    std::vector<TImage*> Images;
    bool Visible = false;
    bool PaintPending = false;
    static constexpr int MostUncovers = 20;
    int UncoversLeft = MostUncovers;

    std::unique_ptr<TNativeWindow> Native;

    // What the desktop tells of the window. A click goes to the topmost visible image under the
    // point, else to the form. A popup or a panel that rises now and then is answered every time
    // in a show's few seconds; a second program that also keeps itself on top wins after some
    // asks, and the two stop.
    void Clicked(std::int32_t x, std::int32_t y) override;
    void CloseRequested() override;
    void PaintRequested() override;
    bool MayComeBack() override;
};

// The screen, measured anew at every use: the primary monitor's size, and every monitor that the
// desktop lets the program cover, the primary one first.
class TScreen {
public:
    std::int32_t Width() const;
    std::int32_t Height() const;
    std::vector<TMonitor> Monitors() const;
};

extern TScreen Screen;

// Copies of the screen into pictures, while the capture lasts.
class TScreenCopy {
public:
    TScreenCopy();
    ~TScreenCopy();
    TScreenCopy(const TScreenCopy&) = delete;
    TScreenCopy& operator=(const TScreenCopy&) = delete;

    // A plain pixel copy of the monitor (one of the screen's) from its top-left corner, clipped
    // to the picture.
    void CopyTo(TCanvas& target, const TMonitor& monitor);

    std::unique_ptr<TNativeScreenCopy> Native;
};

// Paints one form that has changed since it was last painted; false when none has.
bool PaintOnePendingForm();
