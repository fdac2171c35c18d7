#include "shell/MainForm.h"

#include "platform/Application.h"
#include "platform/Clock.h"

#include <cstdlib>
#include <ctime>

std::unique_ptr<TForm1> Form1;

namespace {

constexpr std::int32_t LaidOutDesktopLeft = 120;

}  // namespace

// A click on any monitor starts the show on all, and the close command on any ends the program.
// Each window has the program's title, where the desktop lists windows by it.
TMonitorForm::TMonitorForm() {
    Desktop.Visible = false;
    Image1.OnClick = [] { Form1->Image1Click(); };
    OnClick = [] { Form1->FormClick(); };
    Closed = [] { Application.Terminate(); };
    ShowTitle(Application.Title);
}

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
    Image1.OnClick = [this] { Image1Click(); };
    OnClick = [this] { FormClick(); };
    OnCreate = [this] { FormCreate(); };
}

TForm1::~TForm1() = default;

// The settings come first: they say which monitors to copy.
void TForm1::FormCreate() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    Settings.Load(SettingsPath(Application.ExeName(), PlatformPathSyntax));
    CaptureScreen();
    for (TMonitorForm* form : MonitorForms()) form->BlockField.Init(form->Image1.Width, Settings.BlockSize, [] { return std::rand(); });
    for (TMonitorForm* form : MonitorForms()) {
        form->Image1.Repaint();
        form->Show();
    }
}

// Every copy is taken while no window of the program is on the screen, and each window is then
// shown over the very monitor it copied.
void TForm1::CaptureScreen() {
    const std::vector<TMonitor> monitors = Screen.Monitors();
    const std::size_t covered = Settings.Monitors == TMonitors::All ? monitors.size() : 1;
    while (AllMonitorForms.size() < covered) AllMonitorForms.push_back(OtherMonitors.emplace_back(std::make_unique<TMonitorForm>()).get());
    TScreenCopy screen;
    for (std::size_t n = 0; n < AllMonitorForms.size(); ++n) AllMonitorForms[n]->CopyMonitor(screen, monitors[n]);
}

void TMonitorForm::CopyMonitor(TScreenCopy& screen, const TMonitor& monitor) {
    Monitor = monitor;
    Desktop.Width = Image1.Width = monitor.Width;
    Desktop.Height = Image1.Height = monitor.Height;
    screen.CopyTo(Desktop.Canvas(), monitor);
    screen.CopyTo(Image1.Canvas(), monitor);
}

void TForm1::Image1Click() { Explosion.Trigger(); }

void TForm1::FormClick() { Image1Click(); }
