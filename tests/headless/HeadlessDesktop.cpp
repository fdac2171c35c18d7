#include "HeadlessDesktop.h"

#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/Sound.h"
#include "platform/linux/Text.h"

#include <algorithm>
#include <stdexcept>

namespace {

THeadlessDesktop* Running = nullptr;

struct THeadlessPicture : TCanvas::TNative {
    THeadlessPicture(std::int32_t width, std::int32_t height)
        : Width(width), Height(height), Memory(static_cast<std::size_t>(width) * height) {}
    TPixelLayer Pixels() override { return {Memory.data(), Width, Height, Width}; }
    void DrawText(std::int32_t x, std::int32_t y, const TFont& font, const TBrush& brush, std::string_view text) override {
        DrawCanvasText(Pixels(), 96, x, y, font, brush, text);
    }
    std::int32_t Width, Height;
    std::vector<std::uint32_t> Memory;
};

struct THeadlessScreenCopy : TScreenCopy::TNative {
    void CopyTo(TCanvas& target, const TMonitor& monitor) override {
        const TPixelLayer layer = target.Native->Pixels();
        for (std::int32_t y = 0; y < std::min({monitor.Height, layer.Height, Running->Height - monitor.Top}); ++y) {
            for (std::int32_t x = 0; x < std::min({monitor.Width, layer.Width, Running->Width - monitor.Left}); ++x) {
                layer.Pixels[y * layer.Stride + x] =
                    Running->Screen[static_cast<std::size_t>(monitor.Top + y) * Running->Width + monitor.Left + x];
            }
        }
    }
};

}  // namespace

struct THeadlessWindow : TForm::TNative {
    THeadlessWindow(THeadlessDesktop& desktop, TForm& form) : Desktop(desktop), Form(form) {}
    ~THeadlessWindow() override { std::erase(Desktop.Windows, &Form); }
    void Show() override {
        if (Form.Monitor == 0) Desktop.WindowShown = true;
    }
    void ShowTitle(const std::string&) override {}
    void HidePointer() override {
        if (Desktop.HidePointerFails) throw Exception("The pointer could not be hidden");
        if (Form.Monitor == 0) Desktop.PointerHiddenAt = Desktop.Now;
        Desktop.PointerHiddenOver.push_back(Form.Monitor);
    }
    // The window covers its monitor, and shows what the images put on it.
    void Repaint(const TImage& image, std::span<const TRect> parts) override {
        std::vector<THeadlessDesktop::TShown>& shown = Form.Monitor == 0 ? Desktop.Shown : Desktop.ShownOnOthers[Form.Monitor];
        if (Form.Monitor == 0 && static_cast<int>(shown.size()) == Desktop.FailingPresent) throw Exception("The frame could not be put");
        const TMonitor& monitor = Desktop.MonitorList.at(static_cast<std::size_t>(Form.Monitor));
        std::vector<std::uint32_t> pixels =
            shown.empty() ? std::vector<std::uint32_t>(static_cast<std::size_t>(monitor.Width) * monitor.Height) : shown.back().Pixels;
        const TPixelLayer picture = image.Picture->Native->Pixels();
        for (const TRect& part : parts) {
            for (std::int32_t y = part.Top; y < part.Top + part.Height; ++y) {
                for (std::int32_t x = part.Left; x < part.Left + part.Width; ++x) {
                    const std::int32_t sx = image.Left + x, sy = image.Top + y;
                    if (sx < monitor.Width && sy < monitor.Height) {
                        pixels[static_cast<std::size_t>(sy) * monitor.Width + sx] = picture.Pixels[y * picture.Stride + x];
                    }
                }
            }
        }
        shown.push_back({Desktop.Now, std::move(pixels)});
    }
    THeadlessDesktop& Desktop;
    TForm& Form;
};

THeadlessDesktop::THeadlessDesktop(std::int32_t width, std::int32_t height, std::vector<std::uint32_t> screen,
                                   std::vector<TMonitor> monitors)
    : Width(width), Height(height), Screen(std::move(screen)), MonitorList(std::move(monitors)) {
    if (MonitorList.empty()) MonitorList.push_back({0, 0, width, height});
    Running = this;
}

THeadlessDesktop::~THeadlessDesktop() { Running = nullptr; }

void THeadlessDesktop::Schedule(std::uint32_t time, std::function<void()> happen) {
    LastEventTime = std::max(LastEventTime, time);
    Script.push_back({time, std::move(happen)});
    std::ranges::stable_sort(Script, std::greater{}, &TEvent::Time);
}

TForm* THeadlessDesktop::WindowOver(std::int32_t monitor) const {
    const auto window = std::ranges::find(Windows, monitor, &TForm::Monitor);
    return window != Windows.end() ? *window : nullptr;
}

void THeadlessDesktop::ClickAt(std::uint32_t time, std::int32_t x, std::int32_t y, std::int32_t monitor) {
    Schedule(time, [this, x, y, monitor] {
        if (TForm* window = WindowOver(monitor); window != nullptr && window->Visible) ClickForm(*window, x, y);
    });
}

void THeadlessDesktop::CloseAt(std::uint32_t time, std::int32_t monitor) {
    Schedule(time, [this, monitor] {
        if (TForm* window = WindowOver(monitor)) window->Close();
    });
}

bool THeadlessDesktop::HandleEvent() {
    if (Script.empty() || Script.back().Time > Now) return false;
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
    if (Script.empty() && Now > LastEventTime + Patience) {
        throw std::logic_error("the program still runs a minute after the last event");
    }
    const std::uint32_t until = milliseconds == Forever ? Script.back().Time : Now + milliseconds;
    Now = Script.empty() ? until : std::max(Now, std::min(until, Script.back().Time));
}

void THeadlessDesktop::ShowErrorBox(const std::string& caption, const std::string& text) {
    if (ErrorBoxFails) throw Exception("the desktop did not show the window");
    ErrorBoxes.push_back(caption + ": " + text);
}

std::unique_ptr<TCanvas::TNative> THeadlessDesktop::NewPicture(std::int32_t width, std::int32_t height) {
    return std::make_unique<THeadlessPicture>(width, height);
}

std::unique_ptr<TForm::TNative> THeadlessDesktop::NewWindow(TForm& form) {
    Windows.push_back(&form);
    return std::make_unique<THeadlessWindow>(*this, form);
}

std::unique_ptr<TScreenCopy::TNative> THeadlessDesktop::NewScreenCopy() {
    if (ScreenCopyFails) throw Exception("The screen could not be copied");
    return std::make_unique<THeadlessScreenCopy>();
}

// The program's clock and sound are the desktop's.
std::uint32_t ReadTickCount() { return Running->Now; }

void PlayWaveResource(const char* name) { Running->Sounds.emplace(Running->Now, name); }

std::unique_ptr<THeadlessDesktop> NextDesktop;

// The headless desktop is this program's only one.
std::span<const TBackend> DesktopBackends() {
    static const TBackend headless{"headless", [] { return true; }, [] { return TOpenedDesktop{std::move(NextDesktop), ""}; },
                                   [] { return std::string("the headless desktop"); }};
    return {&headless, 1};
}
