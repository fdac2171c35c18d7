#pragma once

#include "engine/BlockField.h"
#include "engine/ExplosionSequence.h"
#include "engine/Settings.h"
#include "platform/FrameComposer.h"
#include "platform/Forms.h"

#include <memory>
#include <span>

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
