#include "shell/MainForm.h"

#include "platform/Application.h"
#include "platform/Clock.h"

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

void TForm1::FormCreate() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    Desktop.Width = Screen.Width();
    Desktop.Height = Screen.Height();
    Image1.Width = Screen.Width();
    Image1.Height = Screen.Height();
    CaptureScreen();
    Settings.Load(SettingsPath(Application.ExeName(), PlatformPathSyntax));
    BlockField.Init(Screen.Width(), Settings.BlockSize, [] { return std::rand(); });
    Image1.Repaint();
    Show();
}

// Both copies are taken while no window of the program is on the screen.
void TForm1::CaptureScreen() {
    TScreenCopy screen;
    screen.CopyTo(Desktop.Canvas(), Screen.Width(), Screen.Height());
    screen.CopyTo(Image1.Canvas(), Screen.Width(), Screen.Height());
}

void TForm1::Image1Click() { Explosion.Trigger(); }

void TForm1::FormClick() { Image1Click(); }
