#pragma once

// The error box on Wayland.

#include <string>

// A modal box with the text, over the program's window; returns once it is dismissed.
void ShowWaylandErrorBox(const std::string& caption, const std::string& text);
