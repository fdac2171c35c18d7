#pragma once

#include "engine/BlockField.h"
#include "engine/ExplosionSequence.h"
#include "engine/Settings.h"
#include "platform/FrameComposer.h"
#include "platform/Forms.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The window over one monitor: that monitor's copy, the frames of its own blocks over it, and the
// message. The main window is one; with Monitors=All every other monitor has one too.
class TMonitorForm : public TForm {
public:
    TMonitorForm();

    // The monitor as it was at start; never shown, only read.
    TImage Desktop{*this};
    // What the window shows: the copy, then the frames, then the message.
    TImage Image1{*this};
    TBlockField BlockField;
    TFrameComposer Composer;

    // Makes both pictures the monitor's size and copies the monitor into each.
    void CopyMonitor(TScreenCopy& screen, const TMonitor& monitor);
    // The frame of those block copies, black to that size, built off the screen and only then
    // shown, so no half frame is ever seen.
    void ShowFrame(std::span<const TBlockCopy> copies, std::int32_t width, std::int32_t height);
    void ShowMessage(const std::string& text);

private:
    // Where the message stands and how wide its lines may be, once it has been measured.
    struct TMessagePlace {
        std::int32_t Left, Top, WrapWidth;
    };
    std::optional<TMessagePlace> MessagePlace;
};

// The main window: a copy of the primary monitor that explodes at the first click, and the show
// on every other monitor with it.
class TForm1 : public TMonitorForm {
public:
    TForm1();
    ~TForm1() override;

    TSettings Settings;
    TExplosionSequence Explosion;
    // One for every other monitor, with Monitors=All; they go with the main window.
    std::vector<std::unique_ptr<TMonitorForm>> OtherMonitors;
    // Every monitor's window, this one first.
    std::span<TMonitorForm* const> MonitorForms() const { return AllMonitorForms; }

    void FormCreate();
    void Image1Click();
    void FormClick();

    void CaptureScreen();
    void DrawFrame(std::span<const TBlockCopy> copies);
    void DrawMessage();
    void StartSound();
    void HidePointer();

private:
    std::vector<TMonitorForm*> AllMonitorForms{this};
};

extern std::unique_ptr<TForm1> Form1;
