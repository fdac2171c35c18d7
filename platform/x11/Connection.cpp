// The one connection to the X server: its errors, its atoms and the monitors.

#include "platform/x11/Connection.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

TX11 X11;

namespace {

// Inside FailsOnServer an error is the answer its caller asks for (a shared-memory attach that a
// remote server refuses); any other error is a fault, reported with the request the server
// refused. Neither ends the program: the server has carried out the requests around it.
int OnServerError(Display* display, XErrorEvent* event) {
    if (X11.TrappingErrors) {
        X11.ErrorTrapped = true;
        return 0;
    }
    char error[160] = "";
    XGetErrorText(display, event->error_code, error, sizeof error);
    // Xlib names the core requests; an extension's shows as its major and minor code.
    const std::string major = std::to_string(event->request_code);
    const std::string unnamed = "request " + major + "." + std::to_string(event->minor_code);
    char request[160] = "";
    XGetErrorDatabaseText(display, "XRequest", major.c_str(), unnamed.c_str(), request, sizeof request);
    std::fprintf(stderr, "grelin: the X server refused %s on 0x%lx: %s\n", request, event->resourceid, error);
    return 0;
}

// Without its display the program can do nothing more: say so on one line and end.
int ConnectionLost(Display* display) {
    std::fprintf(stderr, "grelin: lost the connection to display %s\n", DisplayString(display));
    _exit(1);
}

int ReadDpi() {
    const char* resources = XResourceManagerString(X11.Dpy);
    if (resources == nullptr) return 96;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    int dpi = 96;
    char* type = nullptr;
    XrmValue value{};
    if (database != nullptr && XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
        const double parsed = std::atof(value.addr);
        if (parsed >= 24 && parsed <= 960) dpi = static_cast<int>(parsed + 0.5);
    }
    if (database != nullptr) XrmDestroyDatabase(database);
    return dpi;
}

}  // namespace

void UpdateMonitors() {
    X11.Monitors.assign(1, {0, 0, DisplayWidth(X11.Dpy, X11.ScreenNumber), DisplayHeight(X11.Dpy, X11.ScreenNumber), X11.Dpi, None});
    if (X11.RandrEventBase < 0) return;

    // Monitors, not outputs: a desktop may split or join outputs into the monitors it uses.
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(X11.Dpy, X11.Root, True, &count);
    if (monitors == nullptr) return;
    const std::span listed(monitors, static_cast<std::size_t>(count));
    const auto usable = [](const XRRMonitorInfo& m) { return m.width > 0 && m.height > 0; };
    // The server lists the monitors a user defined first; the first marked primary is the one.
    // A monitor that overlaps one already taken is left out: an output split into monitors keeps
    // a monitor of its own, the whole output, unless a user's monitor takes it over.
    const auto primary = std::ranges::find_if(listed, [&](const XRRMonitorInfo& m) { return m.primary && usable(m); });
    if (primary != listed.end()) {
        X11.Monitors.assign(1, {primary->x, primary->y, primary->width, primary->height, X11.Dpi, primary->name});
        for (const XRRMonitorInfo& m : listed) {
            const auto overlaps = [&](const TMonitor& taken) {
                return m.x < taken.Left + taken.Width && m.x + m.width > taken.Left && m.y < taken.Top + taken.Height &&
                       m.y + m.height > taken.Top;
            };
            if (usable(m) && std::ranges::none_of(X11.Monitors, overlaps)) {
                X11.Monitors.push_back({m.x, m.y, m.width, m.height, X11.Dpi, m.name});
            }
        }
    }
    XRRFreeMonitors(monitors);
}

const TMonitor& MonitorNow(const TMonitor& monitor) {
    const auto now = std::ranges::find(X11.Monitors, monitor.Key, &TMonitor::Key);
    return now != X11.Monitors.end() ? *now : X11.Monitors.front();
}

bool WindowManagerRunning() {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(X11.Dpy, X11.Root, X11.NetSupportingWmCheck, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data);
    if (data != nullptr) XFree(data);
    return count == 1;
}

bool Connect() {
    X11.Dpy = XOpenDisplay(nullptr);
    if (X11.Dpy == nullptr) return false;
    XSetErrorHandler(OnServerError);
    XSetIOErrorHandler(ConnectionLost);
    X11.ScreenNumber = DefaultScreen(X11.Dpy);
    X11.Root = RootWindow(X11.Dpy, X11.ScreenNumber);
    X11.ScreenVisual = DefaultVisual(X11.Dpy, X11.ScreenNumber);
    X11.Depth = DefaultDepth(X11.Dpy, X11.ScreenNumber);

    // Asking the version of a missing extension makes Xlib print a warning: ask first whether
    // it is there.
    int shmOpcode = 0, shmEvent = 0, shmError = 0, shmMajor = 0, shmMinor = 0;
    Bool sharedPixmaps = False;
    X11.HasShm = XQueryExtension(X11.Dpy, "MIT-SHM", &shmOpcode, &shmEvent, &shmError) &&
                 XShmQueryVersion(X11.Dpy, &shmMajor, &shmMinor, &sharedPixmaps) == True;

    int randrErrorBase = 0;
    if (XRRQueryExtension(X11.Dpy, &X11.RandrEventBase, &randrErrorBase)) {
        XRRSelectInput(X11.Dpy, X11.Root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    } else {
        X11.RandrEventBase = -1;
    }
    X11.Dpi = ReadDpi();
    UpdateMonitors();

    struct {
        Atom* Target;
        const char* Name;
    } atoms[] = {
        {&X11.WmProtocols, "WM_PROTOCOLS"},
        {&X11.WmDeleteWindow, "WM_DELETE_WINDOW"},
        {&X11.NetWmState, "_NET_WM_STATE"},
        {&X11.NetWmStateFullscreen, "_NET_WM_STATE_FULLSCREEN"},
        {&X11.NetWmStateAbove, "_NET_WM_STATE_ABOVE"},
        {&X11.NetWmStateSkipTaskbar, "_NET_WM_STATE_SKIP_TASKBAR"},
        {&X11.NetWmStateSkipPager, "_NET_WM_STATE_SKIP_PAGER"},
        {&X11.NetActiveWindow, "_NET_ACTIVE_WINDOW"},
        {&X11.NetWmName, "_NET_WM_NAME"},
        {&X11.NetWmWindowType, "_NET_WM_WINDOW_TYPE"},
        {&X11.NetWmWindowTypeDialog, "_NET_WM_WINDOW_TYPE_DIALOG"},
        {&X11.MotifWmHints, "_MOTIF_WM_HINTS"},
        {&X11.Utf8String, "UTF8_STRING"},
        {&X11.NetSupportingWmCheck, "_NET_SUPPORTING_WM_CHECK"},
    };
    for (const auto& atom : atoms) *atom.Target = XInternAtom(X11.Dpy, atom.Name, False);
    X11.WindowContext = XUniqueContext();
    return true;
}
