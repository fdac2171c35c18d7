#pragma once

// The Windows headers, with the macros that would rename the layer's own members removed.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>

#include <exception>
#undef TextOut

// The application's own window: owner of every form, so that no form has a task-bar button.
extern HWND ApplicationWindow;

class TForm;
HWND FormHandle(const TForm& form);

// Shows an error from a window procedure, where an exception must not pass through Windows.
void ShowErrorFromHandler(const std::exception& error);
