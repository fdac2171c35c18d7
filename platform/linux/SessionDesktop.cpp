/*
 * Compares whole entries of the colon-separated variable, case-sensitively, so "GNOME" doesn't
 * match "GNOME-Classic".
 */
#include "platform/linux/SessionDesktop.h"

#include <algorithm>
#include <cstdlib>
#include <string>

bool DesktopIs(const char* name) {
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string list = desktops != nullptr ? desktops : "";
    for (std::size_t begin = 0; begin <= list.size();) {
        // The last entry has no colon: npos becomes the list's size, and begin then passes it,
        // ending the loop.
        const std::size_t end = std::min(list.find(':', begin), list.size());
        if (list.compare(begin, end - begin, name) == 0) return true;
        begin = end + 1;
    }
    return false;
}
