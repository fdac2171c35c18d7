#pragma once

// The desktop the session says it runs.

// Whether XDG_CURRENT_DESKTOP, a list such as "ubuntu:GNOME", names that desktop.
bool DesktopIs(const char* name);
