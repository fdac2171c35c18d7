// The parts of the application object that every desktop shares: the message loop's shape.

#include "platform/Application.h"

#include "platform/Forms.h"

void TApplication::RunCreateHandler(TForm& form) {
    try {
        if (form.OnCreate) form.OnCreate();
    } catch (const Exception& error) {
        ShowException(error);
    }
}

void TApplication::Run() {
    while (!Terminated) {
        if (HandleMessage()) continue;
        bool done = true;
        if (OnIdle) OnIdle(*this, done);
        if (done) WaitMessage();
    }
}

void TApplication::ProcessMessages() {
    while (HandleMessage()) {
    }
}

void TApplication::ProcessMessagesOrWait(std::uint32_t milliseconds) {
    if (!HandleMessage()) WaitMessage(milliseconds);
    ProcessMessages();
}
