#pragma once

#include "platform/linux/Desktop.h"
#include "platform/x11/Display.h"

// What the backend's files call of one another.

#include <string>

// Hands an event to the form whose window it concerns.
void DispatchEvent(XEvent& event);

std::unique_ptr<TCanvas::TNative> NewX11Picture(std::int32_t width, std::int32_t height);
std::unique_ptr<TForm::TNative> NewX11Window();
std::unique_ptr<TScreenCanvas::TNative> NewX11ScreenCopy();

// A modal box with an error icon, the text and an OK button; returns when it is dismissed.
void ShowErrorBox(const std::string& caption, const std::string& text);

// While a box is open the main window must not push itself above it.
extern bool ModalBoxOpen;
