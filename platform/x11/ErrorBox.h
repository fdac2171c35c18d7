#pragma once

// The error box on X11.

#include <string>

// A modal box with the text, over the program's window; returns once it is dismissed.
void ShowX11ErrorBox(const std::string& caption, const std::string& text);
