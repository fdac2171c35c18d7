#include "platform/Application.h"
#include "platform/Forms.h"
#include "platform/System.h"
#include "platform/x11/Display.h"
#include "platform/x11/Internal.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

TApplication Application;
const TPathSyntax PlatformPathSyntax{"/", nullptr};

namespace {

// The quit message: taken, like on other desktops, once nothing else is waiting.
bool QuitPosted = false;

}  // namespace

void TApplication::Initialize() { OpenDisplay(); }

// An X11 program has no window of its own besides its forms, so there is nothing to hide.
void TApplication::HideOwnWindow() {}

bool TApplication::HandleMessage() {
    if (XPending(X11.Dpy) > 0) {
        XEvent event;
        XNextEvent(X11.Dpy, &event);
        try {
            DispatchEvent(event);
        } catch (const Exception& error) {
            ShowException(error);
        }
        return true;
    }
    // Like the paint request of other desktops, a pending repaint waits for an empty queue.
    if (PaintOnePendingForm()) return true;
    if (QuitPosted) {
        QuitPosted = false;
        Terminated = true;
        return true;
    }
    return false;
}

void TApplication::WaitMessage(std::uint32_t milliseconds) {
    XFlush(X11.Dpy);
    pollfd connection{ConnectionNumber(X11.Dpy), POLLIN, 0};
    const std::uint32_t start = ReadTickCount();
    while (XPending(X11.Dpy) == 0) {
        const std::uint32_t elapsed = ReadTickCount() - start;
        if (milliseconds != Forever && elapsed >= milliseconds) break;
        const int timeout = milliseconds == Forever ? -1 : static_cast<int>(std::min<std::uint32_t>(milliseconds - elapsed, INT_MAX));
        // A broken connection wakes the poll too, and the next read reports it.
        if (poll(&connection, 1, timeout) < 0 && errno != EINTR) break;
        if ((connection.revents & (POLLHUP | POLLERR)) != 0) {
            XNoOp(X11.Dpy);
            XSync(X11.Dpy, False);
        }
    }
}

void TApplication::Terminate() { QuitPosted = true; }

void TApplication::ShowException(const std::exception& error) {
    const std::string text = std::string(error.what()) + ".";
    if (X11.Dpy == nullptr) {
        std::fprintf(stderr, "%s: %s\n", Title.c_str(), text.c_str());
        return;
    }
    ShowErrorBox(Title, text);
}

std::string TApplication::ExeName() const {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}
