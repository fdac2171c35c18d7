#pragma once

// A desktop in memory for the shell's tests: the screen is a picture the test gives, what the
// window shows is kept frame by frame, clicks and the close command come at moments of a clock
// the desktop keeps, and that clock moves only while the program waits. A show runs whole in
// a fraction of a second, with the program's own timing.

#include "platform/DesktopChoice.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class THeadlessDesktop : public TDesktop {
public:
    THeadlessDesktop(std::int32_t width, std::int32_t height, std::vector<std::uint32_t> screen);
    ~THeadlessDesktop() override;

    // What the user does, at that moment of the desktop's clock.
    void ClickAt(std::uint32_t time, std::int32_t x, std::int32_t y);
    void CloseAt(std::uint32_t time);

    // Faults to meet, by the call that meets them.
    bool ScreenCopyFails = false;
    bool HidePointerFails = false;
    int FailingPresent = -1;  // the index in Shown of the put that fails
    bool ErrorBoxFails = false;

    struct TShown {
        std::uint32_t Time;
        std::vector<std::uint32_t> Pixels;
    };
    // The window's content after each put, oldest first.
    std::vector<TShown> Shown;
    bool WindowShown = false;
    // When the pointer was hidden over the window, if it was.
    std::optional<std::uint32_t> PointerHiddenAt;
    // The sounds played, by the moment they started.
    std::multimap<std::uint32_t, std::string> Sounds;
    std::vector<std::string> ErrorBoxes;  // "caption: text"
    // The clock at each of the program's waits for an event.
    std::vector<std::uint32_t> Waits;

    std::int32_t Width, Height;
    std::vector<std::uint32_t> Screen;
    std::uint32_t Now = 0;

    bool HandleEvent() override;
    void WaitEvent(std::uint32_t milliseconds) override;
    void ShowErrorBox(const std::string& caption, const std::string& text) override;
    std::vector<TMonitor> Monitors() const override { return {{0, 0, Width, Height}}; }
    std::unique_ptr<TCanvas::TNative> NewPicture(std::int32_t width, std::int32_t height) override;
    std::unique_ptr<TForm::TNative> NewWindow(TForm& form) override;
    std::unique_ptr<TScreenCopy::TNative> NewScreenCopy() override;

private:
    struct TEvent {
        std::uint32_t Time;
        std::function<void()> Happen;
    };
    std::vector<TEvent> Script;  // latest first
    std::uint32_t LastEventTime = 0;
    void Schedule(std::uint32_t time, std::function<void()> happen);
    TForm* Window = nullptr;
    friend struct THeadlessWindow;
};
