#pragma once

// The form's window on X11.

#include "platform/x11/Connection.h"

#include <memory>

std::unique_ptr<TForm::TNative> NewX11Window(TForm& form);
// Hands an event for one of the forms' windows to the window.
void HandleWindowEvent(TForm& form, XEvent& event);
