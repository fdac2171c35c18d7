/*
 * Simulates a desktop in memory, on a clock that moves only when the program waits. A test
 * schedules events; WaitEvent advances the time towards the next one and HandleEvent runs it once
 * it is due. Windows register with the desktop and record what is put on them as whole, timed
 * pictures, which a test can then inspect. The test hands its desktop over in NextDesktop before
 * the program opens one; from construction on, Running leads the clock, the sound and the screen
 * copies to it, so one desktop should live at a time.
 */
#include "HeadlessDesktop.h"

#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/Sound.h"
#include "platform/linux/Text.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Set by the desktop's constructor and cleared by its destructor; the clock, the sound and the
// screen copies may be used only in between.
THeadlessDesktop* Running = nullptr;

struct THeadlessPicture : TNativePicture {
    THeadlessPicture(std::int32_t width, std::int32_t height)
        : Width(width), Height(height), Memory(static_cast<std::size_t>(width) * height) {}
    TPixelLayer Pixels() override { return {Memory.data(), Width, Height, Width}; }
    void DrawText(std::int32_t x, std::int32_t y, const TTextLook& look, std::int32_t dpi, std::string_view text) override {
        DrawCanvasText(Pixels(), dpi, x, y, look, text);
    }
    TTextSize MeasureText(const TTextLook& look, std::int32_t dpi, std::string_view text) override {
        return MeasureCanvasText(dpi, look, text);
    }
    std::int32_t Width, Height;
    std::vector<std::uint32_t> Memory;
};

struct THeadlessScreenCopy : TNativeScreenCopy {
    // The monitors change when the copy is dropped, not before: pictures are taken by the old
    // list, while a later Show looks its monitor up in the new one.
    ~THeadlessScreenCopy() override {
        if (!Running->MonitorsAfterCopy.empty()) Running->MonitorList = std::move(Running->MonitorsAfterCopy);
    }
    void CopyTo(TNativePicture& target, const TMonitor& monitor) override {
        const TPixelLayer layer = target.Pixels();
        // Copies only what monitor, target and screen have in common. On a screen 100 wide, a
        // monitor 60 wide at Left 60 gives 40 columns; the rest of the target keeps its pixels.
        for (std::int32_t y = 0; y < std::min({monitor.Height, layer.Height, Running->Height - monitor.Top}); ++y) {
            for (std::int32_t x = 0; x < std::min({monitor.Width, layer.Width, Running->Width - monitor.Left}); ++x) {
                layer.Pixels[y * layer.Stride + x] =
                    Running->Screen[static_cast<std::size_t>(monitor.Top + y) * Running->Width + monitor.Left + x];
            }
        }
    }
};

}  // namespace

// A window that has not been shown covers the primary monitor, as far as the desktop's records go.
struct THeadlessWindow : TNativeWindow {
    THeadlessWindow(THeadlessDesktop& desktop, TWindowEvents& events) : Desktop(desktop), Events(events) {
        Desktop.Windows.push_back(this);
    }
    ~THeadlessWindow() override { std::erase(Desktop.Windows, this); }
    // The window goes over the monitor of that key in the list as it is now.
    void Show(const TMonitor& shownOn) override {
        // Found by key, as places shift when the list is replaced: if monitors 1 and 2 become 2
        // alone, the window for key 2 gets index 0 and counts as the primary one's.
        const auto now = std::ranges::find(Desktop.MonitorList, shownOn.Key, &TMonitor::Key);
        if (now == Desktop.MonitorList.end()) throw Exception("The window's monitor is gone");
        Monitor = static_cast<std::int32_t>(now - Desktop.MonitorList.begin());
        Shown = true;
        if (Monitor == 0) Desktop.WindowShown = true;
    }
    void ShowTitle(const std::string&) override {}
    void HidePointer() override {
        if (Desktop.HidePointerFails) throw Exception("The pointer could not be hidden");
        if (Monitor == 0) Desktop.PointerHiddenAt = Desktop.Now;
        Desktop.PointerHiddenOver.push_back(Monitor);
    }
    // The window covers its monitor, and shows what the pictures put on it.
    void Put(TNativePicture& native, std::int32_t left, std::int32_t top, std::span<const TRect> parts) override {
        std::vector<THeadlessDesktop::TShown>& shown = Monitor == 0 ? Desktop.Shown : Desktop.ShownOnOthers[Monitor];
        // FailingPresent counts frames from 0, so 2 fails the third. A failed frame is not
        // recorded, so another try fails as well.
        if (Monitor == 0 && static_cast<int>(shown.size()) == Desktop.FailingPresent) throw Exception("The frame could not be put");
        const TMonitor& monitor = Desktop.MonitorList.at(static_cast<std::size_t>(Monitor));
        // Starts from the previous frame, or from zeros for the first, so that what lies outside
        // the parts stays as it was and each record is a whole picture.
        std::vector<std::uint32_t> pixels =
            shown.empty() ? std::vector<std::uint32_t>(static_cast<std::size_t>(monitor.Width) * monitor.Height) : shown.back().Pixels;
        const TPixelLayer picture = native.Pixels();
        for (const TRect& part : parts) {
            for (std::int32_t y = part.Top; y < part.Top + part.Height; ++y) {
                for (std::int32_t x = part.Left; x < part.Left + part.Width; ++x) {
                    // Parts are in the picture's coordinates; left and top move them to the
                    // window's. With left 10, column 5 lands in column 15, and what passes the
                    // right or bottom edge is dropped.
                    const std::int32_t sx = left + x, sy = top + y;
                    if (sx < monitor.Width && sy < monitor.Height) {
                        pixels[static_cast<std::size_t>(sy) * monitor.Width + sx] = picture.Pixels[y * picture.Stride + x];
                    }
                }
            }
        }
        shown.push_back({Desktop.Now, std::move(pixels)});
    }
    THeadlessDesktop& Desktop;
    TWindowEvents& Events;
    std::int32_t Monitor = 0;
    // Clicks need a shown window; a close request reaches one that is not shown too.
    bool Shown = false;
};

THeadlessDesktop::THeadlessDesktop(std::int32_t width, std::int32_t height, std::vector<std::uint32_t> screen,
                                   std::vector<TMonitor> monitors)
    : Width(width), Height(height), Screen(std::move(screen)), MonitorList(std::move(monitors)) {
    if (MonitorList.empty()) MonitorList.push_back({0, 0, width, height});
    KeyMonitors(MonitorList);
    Running = this;
}

THeadlessDesktop::~THeadlessDesktop() { Running = nullptr; }

void THeadlessDesktop::Schedule(std::uint32_t time, std::function<void()> happen) {
    // Kept apart from Script, which loses its events as they run, so that WaitEvent still knows
    // when the last one was due.
    LastEventTime = std::max(LastEventTime, time);
    Script.push_back({time, std::move(happen)});
    // Latest first, so the next event is at the back, where it is cheap to remove. Of two events
    // at the same time, the one scheduled later runs first.
    std::ranges::stable_sort(Script, std::greater{}, &TEvent::Time);
}

// A monitor the test gives no key is keyed by its place in the list, counted from 1.
void THeadlessDesktop::KeyMonitors(std::vector<TMonitor>& monitors) {
    for (std::size_t n = 0; n < monitors.size(); ++n) {
        // Keys 0, 7, 0 become 1, 7, 3.
        if (monitors[n].Key == 0) monitors[n].Key = n + 1;
    }
}

THeadlessWindow* THeadlessDesktop::WindowOver(std::int32_t monitor) const {
    const auto window = std::ranges::find(Windows, monitor, &THeadlessWindow::Monitor);
    return window != Windows.end() ? *window : nullptr;
}

void THeadlessDesktop::ClickAt(std::uint32_t time, std::int32_t x, std::int32_t y, std::int32_t monitor) {
    Schedule(time, [this, x, y, monitor] {
        // The window is looked up when the click happens, not when it is scheduled; if none is
        // there by then, the click is lost.
        if (THeadlessWindow* window = WindowOver(monitor); window != nullptr && window->Shown) window->Events.Clicked(x, y);
    });
}

void THeadlessDesktop::CloseAt(std::uint32_t time, std::int32_t monitor) {
    Schedule(time, [this, monitor] {
        if (THeadlessWindow* window = WindowOver(monitor)) window->Events.CloseRequested();
    });
}

bool THeadlessDesktop::HandleEvent() {
    if (Script.empty() || Script.back().Time > Now) return false;
    // Taken out of Script before it runs, since the event may itself schedule others and so
    // reorder the list.
    const std::function<void()> happen = std::move(Script.back().Happen);
    Script.pop_back();
    happen();
    return true;
}

// A program that should have ended fails the test rather than running on.
void THeadlessDesktop::WaitEvent(std::uint32_t milliseconds) {
    constexpr std::uint32_t Patience = 60000;
    Waits.push_back(Now);
    if (Script.empty() && milliseconds == Forever) {
        throw std::logic_error("the program waits for an event, and none will come");
    }
    // Catches a program that keeps waiting with time limits: after a last event at 500, a wait
    // begun later than 60500 throws.
    if (Script.empty() && Now > LastEventTime + Patience) {
        throw std::logic_error("the program still runs a minute after the last event");
    }
    const std::uint32_t until = milliseconds == Forever ? Script.back().Time : Now + milliseconds;
    // Stops at the end of the wait or at the next event, whichever is earlier. From 100, a wait of
    // 50 ends at 120 if an event is due then, and at 150 if the next is at 300. An event overdue
    // since 80 leaves the clock at 100, as time must not run backwards.
    Now = Script.empty() ? until : std::max(Now, std::min(until, Script.back().Time));
}

void THeadlessDesktop::ShowBox(const std::string& caption, const std::string& text) {
    if (ErrorBoxFails) throw Exception("the desktop did not show the window");
    ErrorBoxes.push_back(caption + ": " + text);
}

std::unique_ptr<TNativePicture> THeadlessDesktop::NewPicture(std::int32_t width, std::int32_t height) {
    return std::make_unique<THeadlessPicture>(width, height);
}

std::unique_ptr<TNativeWindow> THeadlessDesktop::NewWindow(TWindowEvents& events) { return std::make_unique<THeadlessWindow>(*this, events); }

std::unique_ptr<TNativeScreenCopy> THeadlessDesktop::NewScreenCopy() {
    if (ScreenCopyFails) throw Exception("The screen could not be copied");
    return std::make_unique<THeadlessScreenCopy>();
}

// The program's clock and sound are the desktop's.
std::uint32_t ReadTickCount() { return Running->Now; }

void PlayWaveResource(const char* name) { Running->Sounds.emplace(Running->Now, name); }

// Filled by the test before the program opens its desktop. Opening moves it out, so it serves
// once; opening again without a refill gives no desktop and no text, as an unreachable one does.
std::unique_ptr<THeadlessDesktop> NextDesktop;

// The headless desktop is this program's only one.
std::span<const TBackend> DesktopBackends() {
    // Static, because the span returned only points at it.
    static const TBackend headless{"headless", [] { return true; }, [] { return TOpenedDesktop{std::move(NextDesktop), ""}; },
                                   [] { return std::string("the headless desktop"); }};
    return {&headless, 1};
}
