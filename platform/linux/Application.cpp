// What the application object asks of Linux itself, whichever desktop runs it: how paths are
// written, and the executable's path.

#include "platform/Application.h"

#include <unistd.h>

#include <climits>
#include <string>

const TPathSyntax PlatformPathSyntax{"/", nullptr};

std::string TApplication::ExeName() const {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}
