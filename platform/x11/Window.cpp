// The X11 window: managed, fullscreen, above the others and in no task bar.

#include "platform/x11/Window.h"

#include "platform/Exception.h"
#include "platform/linux/Deadline.h"
#include "platform/x11/Picture.h"


#include <algorithm>
#include <vector>

namespace {

// How long the desktop may take to put the window on the screen before the program gives up.
constexpr std::uint32_t MapTimeoutMs = 20000;

// The window manager protocol's values: add a state, a request from an ordinary program, and
// one made for the user, as a pager's or task bar's is.
constexpr long NetWmStateAdd = 1;
constexpr long SourceApplication = 1;
constexpr long SourcePager = 2;

void SetAtomListProperty(Window window, Atom property, std::initializer_list<Atom> values) {
    XChangeProperty(X11.Dpy, window, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(std::data(values)), static_cast<int>(values.size()));
}

struct TX11Window : TNativeWindow {
    TWindowEvents& Events;
    Window Handle = 0;
    GC Gc = nullptr;
    Cursor BlankCursor = 0;
    // The monitor the window covers, once shown.
    TMonitor Monitor;

    explicit TX11Window(TWindowEvents& events);
    ~TX11Window() override;
    void Show(const TMonitor& monitor) override;
    void ShowTitle(const std::string& title) override { XStoreName(X11.Dpy, Handle, title.c_str()); }
    void HidePointer() override;
    // Answers the window being covered, wholly or in part, by another.
    void Uncover();
    bool UnderUnmanagedWindow() const;
    void Activate() const;
    void AskForStates() const;
    void SendToWindowManager(Atom message, std::initializer_list<long> data) const;

    // One request puts the rectangle around every part on the window: the server carries out
    // a request whole, so no other client, nor the screen, ever sees half a frame. Clipped to
    // the parts, it copies no more than they hold.
    void Put(TNativePicture& native, std::int32_t imageLeft, std::int32_t imageTop, std::span<const TRect> parts) override {
        TX11Picture& picture = static_cast<TX11Picture&>(native);
        int left = parts[0].Left, top = parts[0].Top, right = left + parts[0].Width, bottom = top + parts[0].Height;
        std::vector<XRectangle> clip;
        for (const TRect& part : parts) {
            left = std::min(left, part.Left), top = std::min(top, part.Top);
            right = std::max(right, part.Left + part.Width), bottom = std::max(bottom, part.Top + part.Height);
            clip.push_back({static_cast<short>(part.Left), static_cast<short>(part.Top), static_cast<unsigned short>(part.Width),
                            static_cast<unsigned short>(part.Height)});
        }
        const unsigned width = static_cast<unsigned>(right - left), height = static_cast<unsigned>(bottom - top);
        const int windowLeft = imageLeft + left, windowTop = imageTop + top;
        if (!picture.Shared && picture.Staging != 0) {
            XPutImage(X11.Dpy, picture.Staging, Gc, picture.Image, left, top, left, top, width, height);
        }
        XSetClipRectangles(X11.Dpy, Gc, imageLeft, imageTop, clip.data(), static_cast<int>(clip.size()), Unsorted);
        if (picture.Shared) {
            picture.LastPut = NextRequest(X11.Dpy);
            XShmPutImage(X11.Dpy, Handle, Gc, picture.Image, left, top, windowLeft, windowTop, width, height, False);
        } else if (picture.Staging != 0) {
            XCopyArea(X11.Dpy, picture.Staging, Handle, Gc, left, top, width, height, windowLeft, windowTop);
        } else {
            XPutImage(X11.Dpy, Handle, Gc, picture.Image, left, top, windowLeft, windowTop, width, height);
        }
        XSetClipMask(X11.Dpy, Gc, None);
        XFlush(X11.Dpy);
    }

    void RequestMap() const {
        const TMonitor& monitor = MonitorNow(Monitor);
        XMoveResizeWindow(X11.Dpy, Handle, monitor.Left, monitor.Top, static_cast<unsigned>(monitor.Width),
                          static_cast<unsigned>(monitor.Height));
        XMapRaised(X11.Dpy, Handle);
        XFlush(X11.Dpy);
    }

    // Whether the server reports the window mapped within that many milliseconds. Every other
    // event stays queued for the message loop.
    bool WaitForMapNotify(std::uint32_t milliseconds) const {
        const TDeadline deadline(milliseconds);
        XEvent event;
        while (!XCheckTypedWindowEvent(X11.Dpy, Handle, MapNotify, &event)) {
            if (deadline.Passed() || (WaitForInput(ConnectionNumber(X11.Dpy), deadline) & POLLERR) != 0) return false;
        }
        return true;
    }

};

TX11Window::TX11Window(TWindowEvents& events) : Events(events) {
    XSetWindowAttributes attributes{};
    // No background: the server must not clear the window before its picture is painted.
    attributes.background_pixmap = None;
    attributes.event_mask =
        ExposureMask | ButtonPressMask | ButtonReleaseMask | VisibilityChangeMask | StructureNotifyMask | FocusChangeMask;
    const TRect& place = LaidOutFormPlace;
    Handle = XCreateWindow(X11.Dpy, X11.Root, place.Left, place.Top, static_cast<unsigned>(place.Width),
                           static_cast<unsigned>(place.Height), 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWBackPixmap | CWEventMask, &attributes);
    // Copies from a picture's pixmap ask for no exposure events: the pixmap is whole.
    XGCValues gcValues{};
    gcValues.graphics_exposures = False;
    Gc = XCreateGC(X11.Dpy, Handle, GCGraphicsExposures, &gcValues);

    XSaveContext(X11.Dpy, Handle, X11.WindowContext, reinterpret_cast<XPointer>(this));
    XClassHint classHint{const_cast<char*>("grelin"), const_cast<char*>("Grelin")};
    XSetClassHint(X11.Dpy, Handle, &classHint);
    Atom protocols[] = {X11.WmDeleteWindow};
    XSetWMProtocols(X11.Dpy, Handle, protocols, 1);
    // Above other windows, covering the monitor, and in no task bar or pager.
    SetAtomListProperty(Handle, X11.NetWmState,
                        {X11.NetWmStateFullscreen, X11.NetWmStateAbove, X11.NetWmStateSkipTaskbar, X11.NetWmStateSkipPager});
    // No border or title bar: flags = decorations, decorations = none.
    const long motifHints[5] = {2, 0, 0, 0, 0};
    XChangeProperty(X11.Dpy, Handle, X11.MotifWmHints, X11.MotifWmHints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(motifHints), 5);
}

TX11Window::~TX11Window() {
    if (BlankCursor != 0) XFreeCursor(X11.Dpy, BlankCursor);
    XFreeGC(X11.Dpy, Gc);
    XDeleteContext(X11.Dpy, Handle, X11.WindowContext);
    XDestroyWindow(X11.Dpy, Handle);
    XFlush(X11.Dpy);
}

void TX11Window::Show(const TMonitor& shownOn) {
    Monitor = shownOn;
    XSizeHints* hints = XAllocSizeHints();
    // A window manager that offers no fullscreen (twm) frames the window; with static gravity
    // the window itself, not its frame, goes to the monitor's corner, and the frame lies
    // off the screen.
    hints->flags = USPosition | USSize | PWinGravity;
    hints->win_gravity = StaticGravity;
    const TMonitor& monitor = MonitorNow(Monitor);
    hints->x = monitor.Left;
    hints->y = monitor.Top;
    hints->width = monitor.Width;
    hints->height = monitor.Height;
    XSetWMNormalHints(X11.Dpy, Handle, hints);
    XFree(hints);
    RequestMap();
    // A window manager still in its start-up can read the requests and leave them unhandled
    // until some later event wakes it (openbox does): the window would stay unmapped for good.
    // Each silence is answered with the requests again, which wakes it, longer apart each time.
    std::uint32_t wait = 100;
    const TDeadline deadline(MapTimeoutMs);
    while (!WaitForMapNotify(wait)) {
        if (deadline.Passed()) throw Exception("The window could not be shown: the desktop never mapped it");
        RequestMap();
        wait = std::min<std::uint32_t>(wait * 2, 1600);
    }

    // Some window managers (awesome) read the states only from requests made once the window
    // is mapped, not from the property set before.
    AskForStates();
    // A window kept out of the task bar is not focused on mapping by every window manager;
    // without focus its close command would not reach it before the first click.
    Activate();
}

// Fullscreen goes last and alone: awesome keeps only the last of the stacking states it is
// asked for in one go.
void TX11Window::AskForStates() const {
    SendToWindowManager(X11.NetWmState, {NetWmStateAdd, static_cast<long>(X11.NetWmStateSkipTaskbar),
                                         static_cast<long>(X11.NetWmStateSkipPager), SourceApplication});
    SendToWindowManager(X11.NetWmState, {NetWmStateAdd, static_cast<long>(X11.NetWmStateAbove), 0, SourceApplication});
    SendToWindowManager(X11.NetWmState, {NetWmStateAdd, static_cast<long>(X11.NetWmStateFullscreen), 0, SourceApplication});
}

// The primary monitor's window holds the keyboard: windows on other monitors asking for it too
// would take it from each other without end. It asks as a pager does, for the user: some window
// managers (herbstluftwm, spectrwm) ignore a program's own request, and the rest heed both.
void TX11Window::Activate() const {
    if (MonitorNow(Monitor).Key == X11.Monitors.front().Key) SendToWindowManager(X11.NetActiveWindow, {SourcePager, CurrentTime});
}

void TX11Window::SendToWindowManager(Atom message, std::initializer_list<long> data) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Handle;
    event.xclient.message_type = message;
    event.xclient.format = 32;
    std::copy(data.begin(), data.end(), event.xclient.data.l);
    XSendEvent(X11.Dpy, X11.Root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(X11.Dpy);
}

void TX11Window::Uncover() {
    if (CurrentDesktop->ErrorBoxOpen()) return;
    if (!WindowManagerRunning()) {
        // Without a window manager nothing else keeps the window on top. A window that keeps out
        // of any manager's hands and lies over this one (a screen locker, which raises itself
        // whenever it is covered, a menu, a notification) has put itself there on purpose: it
        // stays.
        if (UnderUnmanagedWindow() || !Events.MayComeBack()) return;
        XRaiseWindow(X11.Dpy, Handle);
        return;
    }
    // Several window managers keep a fullscreen window above the rest only while it has the
    // focus (xfwm4, icewm, fluxbox), or end fullscreen when another window takes it (i3), and
    // let a panel or a later window cover it. Asking again for the states, to be raised and to
    // be active uncovers it.
    if (!Events.MayComeBack()) return;
    XRaiseWindow(X11.Dpy, Handle);
    AskForStates();
    Activate();
}

bool TX11Window::UnderUnmanagedWindow() const {
    bool under = false;
    // A window may go between the listing and the look at it: the server's error is the answer
    // that it is no longer there.
    FailsOnServer([&] {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(X11.Dpy, X11.Root, &root, &parent, &children, &count) == 0) return;
        // The root's children come bottom first.
        const auto self = std::find(children, children + count, Handle);
        for (auto above = self == children + count ? self : self + 1; above != children + count && !under; ++above) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(X11.Dpy, *above, &attributes) == 0) continue;
            const TMonitor& monitor = MonitorNow(Monitor);
            const bool overlaps = attributes.x < monitor.Left + monitor.Width && attributes.x + attributes.width > monitor.Left &&
                                  attributes.y < monitor.Top + monitor.Height && attributes.y + attributes.height > monitor.Top;
            under = attributes.override_redirect && attributes.map_state == IsViewable && attributes.c_class == InputOutput && overlaps;
        }
        if (children != nullptr) XFree(children);
    });
    return under;
}

void TX11Window::HidePointer() {
    if (BlankCursor == 0) {
        const char blank = 0;
        Pixmap pixmap = XCreateBitmapFromData(X11.Dpy, Handle, &blank, 1, 1);
        XColor black{};
        BlankCursor = XCreatePixmapCursor(X11.Dpy, pixmap, pixmap, &black, &black, 0, 0);
        XFreePixmap(X11.Dpy, pixmap);
    }
    XDefineCursor(X11.Dpy, Handle, BlankCursor);
    XFlush(X11.Dpy);
}

void HandleWindowEvent(XPointer target, XEvent& event) {
    TX11Window& window = *reinterpret_cast<TX11Window*>(target);
    switch (event.type) {
    case Expose:
        // The last of a run of exposures paints the whole window once.
        if (event.xexpose.count == 0) window.Events.PaintRequested();
        break;
    case ButtonRelease:
        if (event.xbutton.button == Button1) window.Events.Clicked(event.xbutton.x, event.xbutton.y);
        break;
    case ClientMessage:
        if (event.xclient.message_type == X11.WmProtocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == X11.WmDeleteWindow) {
            window.Events.CloseRequested();
        }
        break;
    case VisibilityNotify:
        if (event.xvisibility.state != VisibilityUnobscured) window.Uncover();
        break;
    case FocusOut:
        // Under a compositing window manager every window reports itself unobscured: another
        // window taking the focus is the sign that it may cover this one. Focus lent to a
        // keyboard grab (the window manager's own keys) comes back by itself.
        if (event.xfocus.mode == NotifyNormal && event.xfocus.detail != NotifyInferior) window.Uncover();
        break;
    default:
        break;
    }
}

}  // namespace

std::unique_ptr<TNativeWindow> NewX11Window(TWindowEvents& events) { return std::make_unique<TX11Window>(events); }

void DispatchEvent(XEvent& event) {
    if (X11.RandrEventBase >= 0 &&
        (event.type == X11.RandrEventBase + RRScreenChangeNotify || event.type == X11.RandrEventBase + RRNotify)) {
        XRRUpdateConfiguration(&event);
        UpdateMonitors();
        return;
    }
    XPointer window = nullptr;
    if (XFindContext(X11.Dpy, event.xany.window, X11.WindowContext, &window) == 0) HandleWindowEvent(window, event);
}
