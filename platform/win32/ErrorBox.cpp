// The error box on Windows: the system's own message box.

#include "platform/win32/Connection.h"

// Owned by the main window, which it disables meanwhile, and above it, or it could not be seen.
void ShowWin32ErrorBox(const std::string& caption, const std::string& text) {
    MessageBoxA(MainWindow(), text.c_str(), caption.c_str(),
                MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
}
