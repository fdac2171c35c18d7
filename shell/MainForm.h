#pragma once

#include "engine/BlockField.h"
#include "engine/ExplosionSequence.h"
#include "engine/Settings.h"
#include "platform/FrameComposer.h"
#include "platform/Forms.h"

#include <memory>
#include <span>
#include <vector>

// The window over a monitor besides the primary one, when every monitor is covered: the same
// show as the main window's, from that monitor's own copy, with a block field of its own.
class TMonitorForm : public TForm {
public:
    explicit TMonitorForm(std::int32_t monitor);

    TImage Desktop{*this};
    TImage Image1{*this};
    TBlockField BlockField;
    TFrameComposer Composer;
};

// The main window: a copy of the screen that explodes at the first click.
class TForm1 : public TForm {
public:
    TForm1();
    ~TForm1() override;

    // The screen as it was at start; never shown, only read.
    TImage Desktop{*this};
    // What the window shows: the copy, then the frames, then the message.
    TImage Image1{*this};
    TSettings Settings;
    TBlockField BlockField;
    TExplosionSequence Explosion;
    TFrameComposer Composer;
    // One for every other monitor, with Monitors=All; they go with the main window.
    std::vector<std::unique_ptr<TMonitorForm>> OtherMonitors;

    void FormCreate();
    void Image1Click();
    void FormClick();

    void CaptureScreen();
    void DrawFrame(std::span<const TBlockCopy> copies);
    void DrawMessage();
    void StartSound();
    void HidePointer();
};

extern std::unique_ptr<TForm1> Form1;
