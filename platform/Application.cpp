// The application object and its message loop, written once for every desktop.

#include "platform/Application.h"

#include "platform/DesktopChoice.h"

#include <cstdio>
#include <cstdlib>

TApplication Application;

// The desktop's own notes, on standard error, are signed with the program's name as the user
// types it.
void TApplication::Initialize() {
    const char* forced = std::getenv("GRELIN_BACKEND");
    TDesktopChoice choice = ChooseDesktop(DesktopBackends(), forced != nullptr ? forced : "");
    if (!choice.Message.empty()) std::fprintf(stderr, "grelin: %s\n", choice.Message.c_str());
    if (!choice.Desktop) std::exit(1);
    CurrentDesktop = std::move(choice.Desktop);
}

// Every desktop here makes the application's own window hidden, so there is nothing to hide.
void TApplication::HideOwnWindow() {}

void TApplication::AdoptMainForm(TForm& form) {
    MainForm = &form;
    form.Closed = [this] { Terminate(); };
    form.ShowTitle(Title);
}

void TApplication::RunCreateHandler(TForm& form) {
    try {
        if (form.OnCreate) form.OnCreate();
    } catch (const Exception& error) {
        ShowException(error);
    }
}

void TApplication::Run() {
    if (ShowMainForm && MainForm != nullptr && !MainForm->Visible) MainForm->Show();
    while (!Terminated) {
        if (HandleMessage()) continue;
        bool done = true;
        if (OnIdle) OnIdle(*this, done);
        // What the idle handler asked to be painted is waiting too.
        if (done && !Terminated && !HandleMessage()) WaitMessage();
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

bool TApplication::HandleMessage() {
    try {
        if (CurrentDesktop->HandleEvent()) return true;
    } catch (const Exception& error) {
        ShowException(error);
        return true;
    }
    // Paint requests and then the quit message are taken once nothing else is waiting.
    if (PaintOnePendingForm()) return true;
    if (QuitPosted) {
        QuitPosted = false;
        Terminated = true;
        return true;
    }
    return false;
}

void TApplication::WaitMessage(std::uint32_t milliseconds) { CurrentDesktop->WaitEvent(milliseconds); }

void TApplication::WaitMessage() { WaitMessage(Forever); }

void TApplication::Terminate() { QuitPosted = true; }

void TApplication::ShowException(const std::exception& error) {
    const std::string text = std::string(error.what()) + ".";
    if (CurrentDesktop) {
        try {
            CurrentDesktop->ShowErrorBox(Title, text);
            return;
        } catch (const std::exception& boxFailure) {
            // The user could not be told in a box: the message goes where a terminal or a session
            // log shows it, and the program ends rather than going on with a failure no one saw.
            std::fprintf(stderr, "%s: %s\n%s: the error box could not be shown: %s.\n", Title.c_str(), text.c_str(), Title.c_str(),
                         boxFailure.what());
            std::fflush(stderr);
            std::_Exit(1);
        }
    }
    std::fprintf(stderr, "%s: %s\n", Title.c_str(), text.c_str());
}
