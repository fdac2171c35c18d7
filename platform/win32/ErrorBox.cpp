// The error box on Windows: the system's own message box.

#include "platform/win32/Connection.h"

#include "platform/Application.h"
#include "platform/Forms.h"

// Owned by the main form, which it disables meanwhile, and above it, or it could not be seen.
void ShowWin32ErrorBox(const std::string& caption, const std::string& text) {
    MessageBoxA(Application.MainForm != nullptr ? FormHandle(*Application.MainForm) : nullptr, text.c_str(), caption.c_str(),
                MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
}
