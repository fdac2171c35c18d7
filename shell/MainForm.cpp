#include "shell/MainForm.h"

#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"

#include <cstdlib>
#include <ctime>

std::unique_ptr<TForm1> Form1;

namespace {

constexpr std::int32_t LaidOutDesktopLeft = 120;

}  // namespace

TForm1::TForm1()
    : Explosion(BlockField, Settings,
                {
                    .StartSound = [this] { StartSound(); },
                    .HidePointer = [this] { HidePointer(); },
                    .DrawFrame = [this](std::span<const TBlockCopy> copies) { DrawFrame(copies); },
                    .DrawMessage = [this] { DrawMessage(); },
                    .TickCount = [] { return ReadTickCount(); },
                    .WaitMessages = [](std::uint32_t milliseconds) { Application.ProcessMessagesOrWait(milliseconds); },
                    .Terminated = [] { return Application.Terminated; },
                    .InstallIdleHandler =
                        [](std::function<void(bool&)> handler) {
                            Application.OnIdle = [handler](TApplication&, bool& Done) { handler(Done); };
                        },
                }) {
    // As laid out; the desktop's copy is never shown, so its place has no effect.
    Desktop.Left = LaidOutDesktopLeft;
    Desktop.Visible = false;
    Image1.OnClick = [this] { Image1Click(); };
    OnClick = [this] { FormClick(); };
    OnCreate = [this] { FormCreate(); };
}

TForm1::~TForm1() = default;

// A click on any monitor starts the show on all, and the close command on any ends the program.
// Each window has the program's title, where the desktop lists windows by it.
TMonitorForm::TMonitorForm(std::int32_t monitor) {
    Monitor = monitor;
    Native->ShowTitle(Application.Title);
    Desktop.Visible = false;
    Image1.OnClick = [] { Form1->Image1Click(); };
    OnClick = [] { Form1->FormClick(); };
    Closed = [] { Application.Terminate(); };
}

// The settings come first: they say which monitors to copy.
void TForm1::FormCreate() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    Settings.Load(SettingsPath(Application.ExeName(), PlatformPathSyntax));
    Desktop.Width = Screen.Width();
    Desktop.Height = Screen.Height();
    Image1.Width = Screen.Width();
    Image1.Height = Screen.Height();
    CaptureScreen();
    BlockField.Init(Screen.Width(), Settings.BlockSize, [] { return std::rand(); });
    for (auto& other : OtherMonitors) other->BlockField.Init(other->Image1.Width, Settings.BlockSize, [] { return std::rand(); });
    Image1.Repaint();
    Show();
    for (auto& other : OtherMonitors) {
        other->Image1.Repaint();
        other->Show();
    }
}

// Every copy is taken while no window of the program is on the screen.
void TForm1::CaptureScreen() {
    const std::vector<TMonitor> monitors = Screen.Monitors();
    TScreenCopy screen;
    screen.CopyTo(Desktop.Canvas(), monitors.front());
    screen.CopyTo(Image1.Canvas(), monitors.front());
    if (Settings.Monitors != TMonitors::All) return;
    for (std::int32_t monitor = 1; monitor < static_cast<std::int32_t>(monitors.size()); ++monitor) {
        auto& other = *OtherMonitors.emplace_back(std::make_unique<TMonitorForm>(monitor));
        other.Desktop.Width = other.Image1.Width = monitors[monitor].Width;
        other.Desktop.Height = other.Image1.Height = monitors[monitor].Height;
        screen.CopyTo(other.Desktop.Canvas(), monitors[monitor]);
        screen.CopyTo(other.Image1.Canvas(), monitors[monitor]);
    }
}

void TForm1::Image1Click() { Explosion.Trigger(); }

void TForm1::FormClick() { Image1Click(); }
