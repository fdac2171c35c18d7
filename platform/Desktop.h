#pragma once

// The one interface between the layer and a desktop, in both directions. Down: the desktop, and
// the native pictures, windows and copies of the screen it makes, in types of their own; x11/,
// wayland/ and win32/ each implement them (Picture, Window, ScreenCopy and ErrorBox in files of
// those names), and one of them is chosen at start (DesktopChoice.h). Up: the events a desktop
// tells a window of, which the layer's forms take. A backend needs nothing else of the layer.

#include "platform/Charset.h"
#include "platform/Clock.h"
#include "platform/PixelLayer.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A monitor as the desktop hands it out: its place on the desktop's layout and its size in the
// screen's own pixels, the dots per inch that text on it is drawn at, and the desktop's own key
// for it (the output, the RandR monitor, the display monitor handle), by which a window made for
// it finds it again however the layout has changed since.
struct TMonitor {
    std::int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    std::int32_t Dpi = 96;
    std::uintptr_t Key = 0;
    bool operator==(const TMonitor&) const = default;
};

// Where a window is made, as the main form is laid out: it is shown maximized, so this place
// never lasts.
inline constexpr TRect LaidOutFormPlace{200, 103, 527, 273};

// How text is drawn: the glyphs' size in points and their colour, the colour that fills each
// character cell first (colours with red in the low byte), the bytes' character set, and the
// width its lines may take: 0 for one line, else lines no wider, broken between words where the
// text has spaces and between characters elsewhere.
struct TTextLook {
    std::int32_t Points = 8;
    std::uint32_t Color = 0;
    std::uint32_t Background = 0xFFFFFF;
    TCharset Charset = TCharset::Default;
    std::int32_t WrapWidth = 0;
    bool operator==(const TTextLook&) const = default;
};

// The box that text fills: its character cells, on every line.
struct TTextSize {
    std::int32_t Width = 0, Height = 0;
};

// A picture's pixels, owned by the backend in the form it can put on the screen.
class TNativePicture {
public:
    virtual ~TNativePicture() = default;
    // The pixels, to read.
    virtual TPixelLayer Pixels() = 0;
    // The pixels, to change, once the desktop has finished reading them for any put.
    virtual TPixelLayer PixelsToChange() { return Pixels(); }
    // Draws the text, bytes in the platform's text encoding, with its top-left corner at (x, y),
    // at the monitor's dots per inch.
    virtual void DrawText(std::int32_t x, std::int32_t y, const TTextLook& look, std::int32_t dpi, std::string_view text) = 0;
    // The box that DrawText would fill with the text, drawing nothing.
    virtual TTextSize MeasureText(const TTextLook& look, std::int32_t dpi, std::string_view text) = 0;
};

// What a desktop tells a window of: the user's doings on it and the desktop's own needs.
class TWindowEvents {
public:
    // A click of the first button, in the window's pixels.
    virtual void Clicked(std::int32_t x, std::int32_t y) = 0;
    // The desktop's close command.
    virtual void CloseRequested() = 0;
    // The window's content was lost: it is painted again at once.
    virtual void PaintRequested() = 0;
    // Whether the window, covered by another, may ask once more to come back on top, counting
    // this ask.
    virtual bool MayComeBack() = 0;

protected:
    ~TWindowEvents() = default;
};

// A top-level window; it tells its events to the events object it was made with.
class TNativeWindow {
public:
    virtual ~TNativeWindow() = default;
    // Makes the window cover the whole of that monitor, above the others; the first pictures put
    // on it are the first things seen in it. The window over the primary monitor takes the
    // keyboard.
    virtual void Show(const TMonitor& monitor) = 0;
    // The application's title, which the desktop shows for the program (the window's title; on
    // Windows, the application window's task-bar entry).
    virtual void ShowTitle(const std::string& title) = 0;
    virtual void HidePointer() = 0;
    // Puts those parts of the picture, none empty and each inside it, on the window with the
    // picture's corner at (left, top). The desktop may go on reading the picture after this
    // returns: its PixelsToChange waits until it is done.
    virtual void Put(TNativePicture& picture, std::int32_t left, std::int32_t top, std::span<const TRect> parts) = 0;
};

class TNativeScreenCopy {
public:
    virtual ~TNativeScreenCopy() = default;
    // A plain pixel copy of the monitor, one of the desktop's list, from its top-left corner,
    // clipped to the picture.
    virtual void CopyTo(TNativePicture& target, const TMonitor& monitor) = 0;
};

class TDesktop {
public:
    virtual ~TDesktop() = default;
    // Handles one waiting event; false when none was waiting.
    virtual bool HandleEvent() = 0;
    // Sleeps until an event comes, or at most that many milliseconds (Forever: no limit).
    virtual void WaitEvent(std::uint32_t milliseconds) = 0;
    // A modal box with an error icon, the text and an OK button, above the program's first
    // window; returns when it is dismissed. Meanwhile no window of the program's comes back on
    // top over it.
    void ShowErrorBox(const std::string& caption, const std::string& text) {
        BoxOpen = true;
        try {
            ShowBox(caption, text);
        } catch (...) {
            BoxOpen = false;
            throw;
        }
        BoxOpen = false;
    }
    bool ErrorBoxOpen() const { return BoxOpen; }
    // The monitors the program may cover, the chosen (primary) one first: never empty. A desktop
    // that covers only the chosen one lists it alone.
    virtual std::vector<TMonitor> Monitors() const = 0;
    // The first of them, asked for at every frame: a desktop where listing them costs more
    // answers it on its own.
    virtual TMonitor PrimaryMonitor() const { return Monitors().front(); }
    virtual std::unique_ptr<TNativePicture> NewPicture(std::int32_t width, std::int32_t height) = 0;
    // The first window made is the program's main one, which a desktop's request to end the
    // program closes.
    virtual std::unique_ptr<TNativeWindow> NewWindow(TWindowEvents& events) = 0;
    virtual std::unique_ptr<TNativeScreenCopy> NewScreenCopy() = 0;

protected:
    // The error box itself.
    virtual void ShowBox(const std::string& caption, const std::string& text) = 0;

private:
    bool BoxOpen = false;
};

// The desktop the forms are made on, from the application's Initialize on.
extern std::unique_ptr<TDesktop> CurrentDesktop;
