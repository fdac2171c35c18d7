#pragma once

// The one interface between the layer and a desktop. The layer's classes (forms, images,
// canvases, the screen, the message loop) are written once against it; x11/, wayland/ and
// win32/ each implement it in files of the same names (Connection, Picture, Window, Capture,
// ErrorBox), and one of them is chosen at start from this build's table (Backends.cpp).

#include "platform/Clock.h"
#include "platform/Forms.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How often in a run the window asks to come back on top once covered, on every desktop that
// lets it ask. A popup or a panel that rises now and then is answered every time in a show's few
// seconds; a second program that also keeps itself on top wins after that, and the two stop.
inline constexpr int MostUncovers = 20;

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
    // Makes the window cover the whole chosen monitor, above the others; the first pictures the
    // layer puts on it are the first things seen in it.
    virtual void Show() = 0;
    // The application's title, which the desktop shows for the program (the main form's window
    // title; on Windows, the application window's task-bar entry).
    virtual void ShowTitle(const std::string& title) = 0;
    virtual void HidePointer() = 0;
    // Puts those parts of the image, none empty and each inside the image and its picture, on
    // the window; they are on the screen when this returns.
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
    // Sleeps until an event comes, or at most that many milliseconds (Forever: no limit).
    virtual void WaitEvent(std::uint32_t milliseconds) = 0;
    // A modal box with an error icon, the text and an OK button, above the main form; returns
    // when it is dismissed.
    virtual void ShowErrorBox(const std::string& caption, const std::string& text) = 0;
    // The chosen monitor's size in the screen's own pixels.
    virtual std::int32_t ScreenWidth() const = 0;
    virtual std::int32_t ScreenHeight() const = 0;
    virtual std::unique_ptr<TCanvas::TNative> NewPicture(std::int32_t width, std::int32_t height) = 0;
    virtual std::unique_ptr<TForm::TNative> NewWindow(TForm& form) = 0;
    virtual std::unique_ptr<TScreenCanvas::TNative> NewScreenCopy() = 0;
};

// The desktop the forms are made on, from the application's Initialize on.
extern std::unique_ptr<TDesktop> CurrentDesktop;

// What a backend's way in gives: the desktop; or none, with no reason where its display cannot be
// reached, and with the reason where the display was reached but cannot serve the program.
struct TOpenedDesktop {
    std::unique_ptr<TDesktop> Desktop;
    std::string Failure;
};

struct TBackend {
    std::string Name;
    // Whether the session the program was started in names this desktop.
    std::function<bool()> InSession;
    std::function<TOpenedDesktop()> Open;
    // The display it connects to, as a user would name it.
    std::function<std::string()> Display;
};

struct TDesktopChoice {
    // Null where no desktop can serve.
    std::unique_ptr<TDesktop> Desktop;
    // For the user: why there is no desktop, or which desktops were passed over for this one.
    std::string Message;
};

// The backend named by `forced` where it is not empty. Else the first of the table that the
// session names and that can be reached: a Wayland display that cannot be reached (named by a
// session that has ended, say) gives way to a working X11 one. Where the session names none,
// the last is tried. A display that is reached but cannot serve ends the choice.
TDesktopChoice ChooseDesktop(std::span<const TBackend> backends, const std::string& forced);

// The desktops this build carries, in the order they are tried.
std::span<const TBackend> DesktopBackends();

// Each backend's way in.
TOpenedDesktop OpenX11Desktop();
TOpenedDesktop OpenWaylandDesktop();
TOpenedDesktop OpenWin32Desktop();

// The click goes to the topmost visible image under the point, else to the form.
void ClickForm(TForm& form, std::int32_t x, std::int32_t y);

// Paints every visible image of the form.
void PaintForm(TForm& form);

// Paints one form that has changed since it was last painted; false when none has.
bool PaintOnePendingForm();
