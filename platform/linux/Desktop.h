#pragma once

// What differs between the Linux desktops, X11 and Wayland. The layer's classes are written
// once against this interface; one backend is chosen at start.

#include "platform/Forms.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// A picture's pixels, owned by the backend in the form it can put on the screen.
struct TCanvas::TNative {
    virtual ~TNative() = default;
    virtual TPixelLayer Pixels() = 0;
};

// A top-level window.
struct TForm::TNative {
    virtual ~TNative() = default;
    // Puts the window on the screen, covering the whole chosen monitor, above the others.
    virtual void Show() = 0;
    virtual void HidePointer() = 0;
    // Puts those parts of the image on the window; they are on the screen when this returns.
    virtual void Repaint(const TImage& image, std::span<const TRect> parts) = 0;
};

struct TScreenCanvas::TNative {
    virtual ~TNative() = default;
    virtual void CopyTo(TCanvas& target, std::int32_t width, std::int32_t height) = 0;
};

class TDesktop {
public:
    virtual ~TDesktop() = default;
    // Handles one waiting event; false when none was waiting.
    virtual bool HandleEvent() = 0;
    // Sleeps until an event comes, or at most that many milliseconds.
    virtual void WaitEvent(std::uint32_t milliseconds) = 0;
    // A modal box with an error icon, the text and an OK button; returns when it is dismissed.
    virtual void ShowErrorBox(const std::string& caption, const std::string& text) = 0;
    // The chosen monitor's size in the screen's own pixels.
    virtual std::int32_t ScreenWidth() const = 0;
    virtual std::int32_t ScreenHeight() const = 0;
    // Logical dots per inch for text on that monitor.
    virtual int Dpi() const = 0;
    virtual std::unique_ptr<TCanvas::TNative> NewPicture(std::int32_t width, std::int32_t height) = 0;
    virtual std::unique_ptr<TForm::TNative> NewWindow(TForm& form) = 0;
    virtual std::unique_ptr<TScreenCanvas::TNative> NewScreenCopy() = 0;
};

// The desktop the program runs on, from Initialize on.
extern std::unique_ptr<TDesktop> LinuxDesktop;

// Connects to the X11 display; without one it says so on one line and ends with status 1.
std::unique_ptr<TDesktop> OpenX11Desktop();
// Connects to the Wayland display; nothing where it cannot be reached, and where it lacks what
// the program needs it says so on one line and ends with status 1.
std::unique_ptr<TDesktop> OpenWaylandDesktop();

// Every form that exists, oldest first.
extern std::vector<TForm*> AllForms;

// The click goes to the topmost visible image under the point, else to the form.
void ClickForm(TForm& form, std::int32_t x, std::int32_t y);

// Paints one form that has changed since it was last painted; false when none has.
bool PaintOnePendingForm();
