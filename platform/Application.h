#pragma once

#include "platform/Exception.h"
#include "platform/Forms.h"
#include "platform/PathSyntax.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

// Owns the message loop. One message is handled per pass; only when none is waiting is the
// idle handler called, and the loop sleeps until the next message unless the handler
// cleared Done.
class TApplication {
public:
    using TIdleEvent = std::function<void(TApplication& Sender, bool& Done)>;

    // Connects to the desktop that this build's table of desktops chooses. Without one the
    // program cannot run: it says why on standard error and ends with status 1.
    void Initialize();

    // Hides the application's own window, which would carry the task-bar button; every desktop
    // here makes that window hidden to begin with.
    void HideOwnWindow();

    // Whether Run shows the main form first.
    bool ShowMainForm = true;
    std::string Title;
    TIdleEvent OnIdle;
    bool Terminated = false;

    // Builds the form; an exception from its creation handler is shown here, not passed on.
    // The first form made is the main form: closing it ends the loop.
    template <class TFormClass>
    void CreateForm(std::unique_ptr<TFormClass>& form) {
        form = std::make_unique<TFormClass>();
        if (MainForm == nullptr) AdoptMainForm(*form);
        RunCreateHandler(*form);
    }

    void Run();
    // Handles every waiting message and returns when none is left; never blocks and never
    // calls the idle handler.
    void ProcessMessages();
    // The same, but when no message is waiting it first sleeps until one comes or that many
    // milliseconds have passed.
    void ProcessMessagesOrWait(std::uint32_t milliseconds);
    // Posts the quit message, which the loop takes once nothing else is waiting; it is then
    // marked Terminated.
    void Terminate();

    // A message box: the message with "." appended, the title as caption, an error icon, OK.
    void ShowException(const std::exception& error);

    std::string ExeName() const;
    TForm* MainForm = nullptr;

private:
    // The main form carries the title, and closing it ends the loop.
    void AdoptMainForm(TForm& form);
    void RunCreateHandler(TForm& form);
    bool HandleMessage();
    // The quit message, taken, as on every desktop, once nothing else is waiting.
    bool QuitPosted = false;
    // Sleeps until a message comes, or at most that many milliseconds.
    void WaitMessage(std::uint32_t milliseconds);
    void WaitMessage();
};

extern TApplication Application;

// How this platform's paths name directories: needed to find files beside the executable.
extern const TPathSyntax PlatformPathSyntax;
