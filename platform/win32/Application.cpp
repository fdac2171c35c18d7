// What the application object asks of Windows itself: how paths are written, and the
// executable's path.

#include "platform/Application.h"
#include "platform/win32/System.h"

namespace {

bool IsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

}  // namespace

const TPathSyntax PlatformPathSyntax{"\\:", IsLeadByte};

std::string TApplication::ExeName() const {
    // Long enough for any path Windows can give; a cut path would name the wrong folder.
    std::string path(32768, '\0');
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length < path.size() ? length : 0);
    return path;
}
