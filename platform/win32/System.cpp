// What the program asks of Windows itself: the clock, the sound, the executable's path, and
// the reason a call failed.

#include "platform/System.h"

#include "platform/Application.h"
#include "platform/win32/Desktop.h"

namespace {

bool IsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

}  // namespace

const TPathSyntax PlatformPathSyntax{"\\:", IsLeadByte};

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

std::string TApplication::ExeName() const {
    // Long enough for any path Windows can give; a cut path would name the wrong folder.
    std::string path(32768, '\0');
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length < path.size() ? length : 0);
    return path;
}
