#pragma once

// A desktop in memory for the shell's tests: the screen is a picture the test gives, laid out in
// monitors (the whole picture one monitor, unless the test says otherwise), what each window
// shows is kept frame by frame, clicks and the close command come at moments of a clock
// the desktop keeps, and that clock moves only while the program waits. A show runs whole in
// a fraction of a second, with the program's own timing.

#include "platform/DesktopChoice.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct THeadlessWindow;

class THeadlessDesktop : public TDesktop {
public:
    THeadlessDesktop(std::int32_t width, std::int32_t height, std::vector<std::uint32_t> screen,
                     std::vector<TMonitor> monitors = {});
    ~THeadlessDesktop() override;

    // What the user does, at that moment of the desktop's clock, to the window over that monitor.
    void ClickAt(std::uint32_t time, std::int32_t x, std::int32_t y, std::int32_t monitor = 0);
    void CloseAt(std::uint32_t time, std::int32_t monitor = 0);

    // Faults to meet, by the call that meets them.
    bool ScreenCopyFails = false;
    bool HidePointerFails = false;
    int FailingPresent = -1;  // the index in Shown of the put that fails
    bool ErrorBoxFails = false;

    struct TShown {
        std::uint32_t Time;
        std::vector<std::uint32_t> Pixels;
    };
    // The primary monitor's window's content after each put, oldest first; the same for the
    // window over each other monitor.
    std::vector<TShown> Shown;
    std::map<std::int32_t, std::vector<TShown>> ShownOnOthers;
    bool WindowShown = false;
    // When the pointer was hidden over the primary monitor's window, if it was; the monitors
    // over whose windows it was hidden.
    std::optional<std::uint32_t> PointerHiddenAt;
    std::vector<std::int32_t> PointerHiddenOver;
    // The sounds played, by the moment they started.
    std::multimap<std::uint32_t, std::string> Sounds;
    std::vector<std::string> ErrorBoxes;  // "caption: text"
    // The clock at each of the program's waits for an event.
    std::vector<std::uint32_t> Waits;

    std::int32_t Width, Height;
    std::vector<std::uint32_t> Screen;
    std::vector<TMonitor> MonitorList;
    // Where not empty, the monitors as they are once the copy of the screen is done: a layout
    // that changes while the program starts.
    std::vector<TMonitor> MonitorsAfterCopy;
    // The program's windows, the main one first.
    std::vector<THeadlessWindow*> Windows;
    std::uint32_t Now = 0;

    bool HandleEvent() override;
    void WaitEvent(std::uint32_t milliseconds) override;
    void ShowBox(const std::string& caption, const std::string& text) override;
    std::vector<TMonitor> Monitors() const override { return MonitorList; }
    std::unique_ptr<TNativePicture> NewPicture(std::int32_t width, std::int32_t height) override;
    std::unique_ptr<TNativeWindow> NewWindow(TWindowEvents& events) override;
    std::unique_ptr<TNativeScreenCopy> NewScreenCopy() override;
    static void KeyMonitors(std::vector<TMonitor>& monitors);

private:
    struct TEvent {
        std::uint32_t Time;
        std::function<void()> Happen;
    };
    std::vector<TEvent> Script;  // latest first
    std::uint32_t LastEventTime = 0;
    void Schedule(std::uint32_t time, std::function<void()> happen);
    THeadlessWindow* WindowOver(std::int32_t monitor) const;
    friend struct THeadlessWindow;
};

// The desktop the program's next start connects to: the tests' programs have no other.
extern std::unique_ptr<THeadlessDesktop> NextDesktop;
