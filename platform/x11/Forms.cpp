// The X11 pictures, windows and screen copies.

#include "platform/Application.h"
#include "platform/System.h"
#include "platform/linux/Desktop.h"
#include "platform/x11/Display.h"
#include "platform/x11/Internal.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace {

// How long the desktop may take to put the window on the screen before the program gives up.
constexpr std::uint32_t MapTimeoutMs = 20000;

// How often in a run the window asks to come back on top once covered. A popup or a panel that
// rises now and then is answered every time in a show's few seconds; a second program that
// also keeps itself on top wins after that, and the two stop.
constexpr int MostUncovers = 20;

// The window manager protocol's values: add a state, and a request from an ordinary program.
constexpr long NetWmStateAdd = 1;
constexpr long SourceApplication = 1;

// The only layout the backend draws: 32-bit pixels, which every TrueColor visual of depth
// 24 or 32 uses.
constexpr const char* UnsupportedPixels =
    "The screen's pixel format is not supported (8-bit red, green and blue in 32 bits are needed)";

void SetAtomListProperty(Window window, Atom property, std::initializer_list<Atom> values) {
    XChangeProperty(X11.Dpy, window, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(std::data(values)), static_cast<int>(values.size()));
}

// A picture lives in an XImage, in shared memory when the server offers it, so that it
// reaches the window without being sent over the connection.
//
// Without shared memory Xlib sends a large image in several requests, and another client, or
// the screen, could see a frame half put. Such a picture therefore goes first to a pixmap, its
// copy on the server, which reaches the window in one copy request.
struct TX11Picture : TCanvas::TNative {
    XImage* Image = nullptr;
    XShmSegmentInfo Shm{};
    bool Shared = false;
    // 0 when the server has no room for it: frames then go straight to the window.
    Pixmap Staging = 0;

    TX11Picture(int width, int height) {
        if (!X11.HasShm || !CreateShared(width, height)) CreatePlain(width, height);
        if (Image->bits_per_pixel != 32 || Image->red_mask != 0xFF0000 || Image->green_mask != 0xFF00 || Image->blue_mask != 0xFF) {
            // No destructor runs for an object whose constructor throws.
            Release();
            throw Exception(UnsupportedPixels);
        }
        if (!Shared) CreateStaging(width, height);
    }

    TPixelLayer Pixels() override {
        return {reinterpret_cast<std::uint32_t*>(Image->data), Image->width, Image->height, Image->bytes_per_line / 4};
    }

    ~TX11Picture() override { Release(); }

    void Release() {
        if (Staging != 0) XFreePixmap(X11.Dpy, Staging);
        Staging = 0;
        if (Image == nullptr) return;
        if (Shared) {
            XShmDetach(X11.Dpy, &Shm);
            XSync(X11.Dpy, False);
            shmdt(Shm.shmaddr);
        } else {
            std::free(Image->data);
        }
        Image->data = nullptr;
        XDestroyImage(Image);
        Image = nullptr;
    }

    bool CreateShared(int width, int height) {
        Image = XShmCreateImage(X11.Dpy, X11.ScreenVisual, static_cast<unsigned>(X11.Depth), ZPixmap, nullptr, &Shm,
                                static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (Image == nullptr) return false;
        Shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(Image->bytes_per_line) * Image->height, IPC_CREAT | 0600);
        if (Shm.shmid >= 0) {
            Shm.shmaddr = Image->data = static_cast<char*>(shmat(Shm.shmid, nullptr, 0));
            Shm.readOnly = False;
            // A remote server, or one in another IPC namespace, refuses the attach.
            const bool attached = Shm.shmaddr != reinterpret_cast<char*>(-1) &&
                                  !FailsOnServer([&] { XShmAttach(X11.Dpy, &Shm); });
            shmctl(Shm.shmid, IPC_RMID, nullptr);
            if (attached) return Shared = true;
            if (Shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(Shm.shmaddr);
        }
        Image->data = nullptr;
        XDestroyImage(Image);
        Image = nullptr;
        return false;
    }

    void CreatePlain(int width, int height) {
        Image = XCreateImage(X11.Dpy, X11.ScreenVisual, static_cast<unsigned>(X11.Depth), ZPixmap, 0, nullptr,
                             static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
        if (Image == nullptr) throw Exception("The picture could not be created");
        Image->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(Image->bytes_per_line), static_cast<std::size_t>(height)));
        if (Image->data == nullptr) {
            Release();
            throw Exception("Out of memory for a picture of the screen's size");
        }
    }

    void CreateStaging(int width, int height) {
        Pixmap pixmap = 0;
        const bool failed = FailsOnServer([&] {
            pixmap = XCreatePixmap(X11.Dpy, X11.Root, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                   static_cast<unsigned>(X11.Depth));
        });
        if (!failed) Staging = pixmap;
    }
};

TX11Picture& PictureOf(const TImage& image) { return static_cast<TX11Picture&>(*image.Picture->Native); }

struct TX11Window : TForm::TNative {
    Window Handle = 0;
    GC Gc = nullptr;
    Cursor BlankCursor = 0;
    int UncoversLeft = MostUncovers;

    TX11Window();
    ~TX11Window() override;
    void Show() override;
    void HidePointer() override;
    // Answers the window being covered, wholly or in part, by another.
    void Uncover();
    void Activate() const;
    void AskForStates() const;
    void SendToWindowManager(Atom message, std::initializer_list<long> data) const;

    // One request puts the rectangle around every part on the window: the server carries out
    // a request whole, so no other client, nor the screen, ever sees half a frame.
    void Repaint(const TImage& image, std::span<const TRect> parts) override {
        if (parts.empty()) return;
        std::int32_t left = parts[0].Left, top = parts[0].Top, right = left + parts[0].Width, bottom = top + parts[0].Height;
        for (const TRect& part : parts) {
            left = std::min(left, part.Left), top = std::min(top, part.Top);
            right = std::max(right, part.Left + part.Width), bottom = std::max(bottom, part.Top + part.Height);
        }
        PutImagePart(image, {left, top, right - left, bottom - top});
        XSync(X11.Dpy, False);
    }

    void PutImagePart(const TImage& image, const TRect& part) const {
        const TX11Picture& native = PictureOf(image);
        XImage* picture = native.Image;
        const int left = std::max(part.Left, 0), top = std::max(part.Top, 0);
        const int right = std::min({part.Left + part.Width, image.Width, picture->width});
        const int bottom = std::min({part.Top + part.Height, image.Height, picture->height});
        if (left >= right || top >= bottom) return;
        const unsigned width = static_cast<unsigned>(right - left), height = static_cast<unsigned>(bottom - top);
        if (native.Shared) {
            XShmPutImage(X11.Dpy, Handle, Gc, picture, left, top, image.Left + left, image.Top + top, width, height, False);
        } else if (native.Staging != 0) {
            XPutImage(X11.Dpy, native.Staging, Gc, picture, left, top, left, top, width, height);
            XCopyArea(X11.Dpy, native.Staging, Handle, Gc, left, top, width, height, image.Left + left, image.Top + top);
        } else {
            XPutImage(X11.Dpy, Handle, Gc, picture, left, top, image.Left + left, image.Top + top, width, height);
        }
    }

    void RequestMap() const {
        XMoveResizeWindow(X11.Dpy, Handle, X11.PrimaryLeft, X11.PrimaryTop, static_cast<unsigned>(X11.PrimaryWidth),
                          static_cast<unsigned>(X11.PrimaryHeight));
        XMapRaised(X11.Dpy, Handle);
        XFlush(X11.Dpy);
    }

    // Whether the server reports the window mapped within that many milliseconds. Every other
    // event stays queued for the message loop.
    bool WaitForMapNotify(int milliseconds) const {
        const std::uint32_t start = ReadTickCount();
        pollfd connection{ConnectionNumber(X11.Dpy), POLLIN, 0};
        XEvent event;
        while (!XCheckTypedWindowEvent(X11.Dpy, Handle, MapNotify, &event)) {
            const std::uint32_t elapsed = ReadTickCount() - start;
            if (elapsed >= static_cast<std::uint32_t>(milliseconds)) return false;
            if (poll(&connection, 1, milliseconds - static_cast<int>(elapsed)) < 0 && errno != EINTR) return false;
        }
        return true;
    }

};

TX11Window::TX11Window() {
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

    XStoreName(X11.Dpy, Handle, "Grelin");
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
    XDestroyWindow(X11.Dpy, Handle);
    XFlush(X11.Dpy);
}

void TX11Window::Show() {
    XSizeHints* hints = XAllocSizeHints();
    // A window manager that offers no fullscreen (twm) frames the window; with static gravity
    // the window itself, not its frame, goes to the monitor's corner, and the frame lies
    // off the screen.
    hints->flags = USPosition | USSize | PWinGravity;
    hints->win_gravity = StaticGravity;
    hints->x = X11.PrimaryLeft;
    hints->y = X11.PrimaryTop;
    hints->width = X11.PrimaryWidth;
    hints->height = X11.PrimaryHeight;
    XSetWMNormalHints(X11.Dpy, Handle, hints);
    XFree(hints);
    RequestMap();
    // A window manager still in its start-up can read the requests and leave them unhandled
    // until some later event wakes it (openbox does): the window would stay unmapped for good.
    // Each silence is answered with the requests again, which wakes it, longer apart each time.
    int wait = 100;
    const std::uint32_t start = ReadTickCount();
    while (!WaitForMapNotify(wait)) {
        if (ReadTickCount() - start >= MapTimeoutMs) throw Exception("The window could not be shown: the desktop never mapped it");
        RequestMap();
        wait = std::min(wait * 2, 1600);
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

void TX11Window::Activate() const { SendToWindowManager(X11.NetActiveWindow, {SourceApplication, CurrentTime}); }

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
    if (ModalBoxOpen) return;
    if (!WindowManagerRunning()) {
        // Without a window manager nothing else keeps the window on top.
        XRaiseWindow(X11.Dpy, Handle);
        return;
    }
    // Several window managers keep a fullscreen window above the rest only while it has the
    // focus (xfwm4, icewm, fluxbox), or end fullscreen when another window takes it (i3), and
    // let a panel or a later window cover it. Asking again for the states, to be raised and to
    // be active uncovers it; only so often, so that two programs that both keep themselves on
    // top cannot fight without end.
    if (UncoversLeft == 0) return;
    --UncoversLeft;
    XRaiseWindow(X11.Dpy, Handle);
    AskForStates();
    Activate();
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

}  // namespace

void DispatchEvent(XEvent& event) {
    if (X11.RandrEventBase >= 0 &&
        (event.type == X11.RandrEventBase + RRScreenChangeNotify || event.type == X11.RandrEventBase + RRNotify)) {
        XRRUpdateConfiguration(&event);
        UpdatePrimaryMonitor();
        return;
    }
    const auto form = std::find_if(AllForms.begin(), AllForms.end(), [&](const TForm* f) {
        return static_cast<const TX11Window&>(*f->Native).Handle == event.xany.window;
    });
    if (form == AllForms.end()) return;
    TForm& target = **form;
    TX11Window& window = static_cast<TX11Window&>(*target.Native);
    switch (event.type) {
    case Expose:
        target.PaintPending = true;
        break;
    case ButtonRelease:
        if (event.xbutton.button == Button1) ClickForm(target, event.xbutton.x, event.xbutton.y);
        break;
    case ClientMessage:
        if (event.xclient.message_type == X11.WmProtocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == X11.WmDeleteWindow) {
            target.Close();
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

namespace {

struct TX11ScreenCopy : TScreenCanvas::TNative {
    void CopyTo(TCanvas& target, std::int32_t width, std::int32_t height) override;
};

void TX11ScreenCopy::CopyTo(TCanvas& target, std::int32_t width, std::int32_t height) {
    TX11Picture& native = static_cast<TX11Picture&>(*target.Native);
    XImage* picture = native.Image;
    const int w = std::min({width, picture->width, X11.PrimaryWidth});
    const int h = std::min({height, picture->height, X11.PrimaryHeight});
    if (w <= 0 || h <= 0) return;
    if (native.Shared && w == picture->width && h == picture->height &&
        XShmGetImage(X11.Dpy, X11.Root, picture, X11.PrimaryLeft, X11.PrimaryTop, AllPlanes)) {
        return;
    }
    XImage* copy = XGetImage(X11.Dpy, X11.Root, X11.PrimaryLeft, X11.PrimaryTop, static_cast<unsigned>(w),
                             static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (copy == nullptr) throw Exception("The screen could not be copied");
    if (copy->bits_per_pixel != 32) {
        XDestroyImage(copy);
        throw Exception(UnsupportedPixels);
    }
    for (int row = 0; row < h; ++row) {
        std::memcpy(picture->data + static_cast<std::ptrdiff_t>(row) * picture->bytes_per_line,
                    copy->data + static_cast<std::ptrdiff_t>(row) * copy->bytes_per_line, static_cast<std::size_t>(w) * 4);
    }
    XDestroyImage(copy);
}

}  // namespace

std::unique_ptr<TCanvas::TNative> NewX11Picture(std::int32_t width, std::int32_t height) {
    return std::make_unique<TX11Picture>(width, height);
}

std::unique_ptr<TForm::TNative> NewX11Window() { return std::make_unique<TX11Window>(); }

std::unique_ptr<TScreenCanvas::TNative> NewX11ScreenCopy() { return std::make_unique<TX11ScreenCopy>(); }
