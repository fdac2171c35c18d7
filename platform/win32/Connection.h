#pragma once

// The Win32 backend's own header: what the backend's files call of one another.

#include "platform/win32/System.h"

#include "platform/Exception.h"
#include "platform/Desktop.h"

#include <exception>
#include <memory>
#include <vector>
#include <string>

// The application's own window, made at first use and never shown: owner of every form, so
// that no form has a task-bar button.
HWND ApplicationWindow();

// The program's main window (its first), while it exists; else null.
HWND MainWindow();
// The desktop asks the program to end: its main window is closed.
void CloseMainWindow();

// An exception from the program's own code inside a window procedure, which must not pass
// through Windows: kept here, to be thrown again once the message's dispatch has returned.
void KeepForLater(std::exception_ptr error);
void ThrowKept();

// What could not be done, for the error box, with the call that failed and the system's reason
// for the failure that GetLastError holds.
Exception SystemFailure(const std::string& what, const char* call);

// Registers a window class; one already registered counts as done.
void RegisterWindowClass(const WNDCLASSA& windowClass);

std::unique_ptr<TNativePicture> NewWin32Picture(std::int32_t width, std::int32_t height);
// The picture's device context, for copies to and from it.
HDC PictureDc(TNativePicture& picture);
std::unique_ptr<TNativeWindow> NewWin32Window(TWindowEvents& events);
std::unique_ptr<TNativeScreenCopy> NewWin32ScreenCopy();
// The monitors, the primary one first, each keyed by its handle; text on each at the system's
// dots per inch.
std::vector<TMonitor> Win32Monitors();
void ShowWin32ErrorBox(const std::string& caption, const std::string& text);
