#pragma once

// The Windows headers, with the macros that would rename the layer's own members removed.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>

#include "platform/Application.h"

#include <exception>
#include <string>
#undef TextOut

// The application's own window: owner of every form, so that no form has a task-bar button.
extern HWND ApplicationWindow;

class TForm;
HWND FormHandle(const TForm& form);

// What could not be done, for the error box, with the call that failed and the system's reason
// for the failure that GetLastError holds.
Exception SystemFailure(const std::string& what, const char* call);

// Registers a window class; one already registered counts as done.
void RegisterWindowClass(const WNDCLASSA& windowClass);

// Shows an error from a window procedure, where an exception must not pass through Windows.
void ShowErrorFromHandler(const std::exception& error);
