#pragma once

// The one interface between the layer and a desktop. The layer's classes (forms, images,
// canvases, the screen, the message loop) are written once against it; x11/, wayland/ and
// win32/ each implement it (Picture, Window, ScreenCopy and ErrorBox in files of those names), and
// one of them is chosen at start (DesktopChoice.h).

#include "platform/Clock.h"
#include "platform/Forms.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A picture's pixels, owned by the backend in the form it can put on the screen.
struct TCanvas::TNative {
    virtual ~TNative() = default;
    // The pixels, to read.
    virtual TPixelLayer Pixels() = 0;
    // The pixels, to change.
    virtual TPixelLayer PixelsToChange() { return Pixels(); }
    // Draws the text, bytes in the platform's text encoding, on one line with its top-left
    // corner at (x, y): each character cell filled with the brush colour, the glyphs in the
    // font's colour and size.
    virtual void DrawText(std::int32_t x, std::int32_t y, const TFont& font, const TBrush& brush, std::string_view text) = 0;
};

// A top-level window.
struct TForm::TNative {
    virtual ~TNative() = default;
    // Makes the window cover the whole of its form's monitor, above the others; the first
    // pictures the layer puts on it are the first things seen in it.
    virtual void Show() = 0;
    // The application's title, which the desktop shows for the program (the main form's window
    // title; on Windows, the application window's task-bar entry).
    virtual void ShowTitle(const std::string& title) = 0;
    virtual void HidePointer() = 0;
    // Puts those parts of the image, none empty and each inside the image and its picture, on
    // the window; they are on the screen when this returns.
    virtual void Repaint(const TImage& image, std::span<const TRect> parts) = 0;
};

struct TScreenCopy::TNative {
    virtual ~TNative() = default;
    // The monitor is one of the desktop's list.
    virtual void CopyTo(TCanvas& target, const TMonitor& monitor) = 0;
};

class TDesktop {
public:
    virtual ~TDesktop() = default;
    // Handles one waiting event; false when none was waiting.
    virtual bool HandleEvent() = 0;
    // Sleeps until an event comes, or at most that many milliseconds (Forever: no limit).
    virtual void WaitEvent(std::uint32_t milliseconds) = 0;
    // A modal box with an error icon, the text and an OK button, above the main form; returns
    // when it is dismissed.
    virtual void ShowErrorBox(const std::string& caption, const std::string& text) = 0;
    // The monitors the program may cover, the chosen (primary) one first: never empty. A desktop
    // that covers only the chosen one lists it alone.
    virtual std::vector<TMonitor> Monitors() const = 0;
    // The first of them, asked for at every frame: a desktop where listing them costs more
    // answers it on its own.
    virtual TMonitor PrimaryMonitor() const { return Monitors().front(); }
    virtual std::unique_ptr<TCanvas::TNative> NewPicture(std::int32_t width, std::int32_t height) = 0;
    virtual std::unique_ptr<TForm::TNative> NewWindow(TForm& form) = 0;
    virtual std::unique_ptr<TScreenCopy::TNative> NewScreenCopy() = 0;
};

// The desktop the forms are made on, from the application's Initialize on.
extern std::unique_ptr<TDesktop> CurrentDesktop;
