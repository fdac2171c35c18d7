#pragma once

#include "platform/x11/Display.h"

// What the backend's files call of one another.


#include <string>

void OpenDisplay();

// Hands an event to the form whose window it concerns.
void DispatchEvent(XEvent& event);

// Paints one form that has changed since it was last painted; false when none has.
bool PaintOnePendingForm();

// A modal box with an error icon, the text and an OK button; returns when it is dismissed.
void ShowErrorBox(const std::string& caption, const std::string& text);

// While a box is open the main window must not push itself above it.
extern bool ModalBoxOpen;
