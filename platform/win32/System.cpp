#include "platform/System.h"

#include "platform/win32/Windows.h"

std::uint32_t ReadTickCount() { return ::GetTickCount(); }

Exception SystemFailure(const std::string& what, const char* call) {
    const DWORD error = GetLastError();
    char reason[256] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, reason,
                                  sizeof reason, nullptr);
    // The system's text ends its sentence and its line; the error box ends the whole message.
    while (length > 0 && (reason[length - 1] == '\r' || reason[length - 1] == '\n' || reason[length - 1] == '.')) --length;
    const std::string said = length > 0 ? std::string(reason, length) : "error " + std::to_string(error);
    return Exception(what + " (" + call + ": " + said + ")");
}

void RegisterWindowClass(const WNDCLASSA& windowClass) {
    if (RegisterClassA(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        throw SystemFailure(std::string("The window class ") + windowClass.lpszClassName + " could not be registered",
                            "RegisterClassA");
    }
}

void PlayWaveResource(const char* name) { PlaySoundA(name, nullptr, SND_RESOURCE | SND_NODEFAULT | SND_ASYNC); }
