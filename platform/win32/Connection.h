#pragma once

// The Win32 backend's own header: what the backend's files call of one another.

#include "platform/win32/System.h"

#include "platform/Exception.h"
#include "platform/Desktop.h"

#include <exception>
#include <string>

// The application's own window, made at first use and never shown: owner of every form, so
// that no form has a task-bar button.
HWND ApplicationWindow();

HWND FormHandle(const TForm& form);

// What could not be done, for the error box, with the call that failed and the system's reason
// for the failure that GetLastError holds.
Exception SystemFailure(const std::string& what, const char* call);

// Registers a window class; one already registered counts as done.
void RegisterWindowClass(const WNDCLASSA& windowClass);

std::unique_ptr<TCanvas::TNative> NewWin32Picture(std::int32_t width, std::int32_t height);
// The picture's device context, for copies to and from it.
HDC PictureDc(TCanvas& canvas);
std::unique_ptr<TForm::TNative> NewWin32Window(TForm& form);
std::unique_ptr<TScreenCopy::TNative> NewWin32ScreenCopy();
void ShowWin32ErrorBox(const std::string& caption, const std::string& text);
