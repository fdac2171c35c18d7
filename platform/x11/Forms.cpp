#include "platform/Forms.h"

#include "platform/Application.h"
#include "platform/x11/Display.h"
#include "platform/x11/Internal.h"
#include "platform/System.h"
#include "platform/linux/Text.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

TScreen Screen;

namespace {

std::vector<TForm*> AllForms;

// How long the desktop may take to put the window on the screen before the program gives up.
constexpr std::uint32_t MapTimeoutMs = 20000;

// The only layout the backend draws: 32-bit pixels, which every TrueColor visual of depth
// 24 or 32 uses.
constexpr const char* UnsupportedPixels =
    "The screen's pixel format is not supported (8-bit red, green and blue in 32 bits are needed)";

void SetAtomListProperty(Window window, Atom property, std::initializer_list<Atom> values) {
    XChangeProperty(X11.Dpy, window, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(std::data(values)), static_cast<int>(values.size()));
}

}  // namespace

// A picture lives in an XImage, in shared memory when the server offers it, so that it
// reaches the window without being sent over the connection.
struct TCanvas::TNative {
    XImage* Image = nullptr;
    XShmSegmentInfo Shm{};
    bool Shared = false;

    ~TNative() {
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
        if (Image->data == nullptr) throw Exception("Out of memory for a picture of the screen's size");
    }
};

TCanvas::TCanvas(TImage& owner, std::int32_t width, std::int32_t height) : Native(std::make_unique<TNative>()), Owner(owner) {
    if (width <= 0 || height <= 0) throw Exception("A picture needs a width and a height above 0");
    if (!X11.HasShm || !Native->CreateShared(width, height)) Native->CreatePlain(width, height);
    const XImage* image = Native->Image;
    if (image->bits_per_pixel != 32 || image->red_mask != 0xFF0000 || image->green_mask != 0xFF00 || image->blue_mask != 0xFF) {
        throw Exception(UnsupportedPixels);
    }
}

TCanvas::~TCanvas() = default;

TPixelLayer TCanvas::Pixels() {
    LastText.reset();
    XImage* image = Native->Image;
    return {reinterpret_cast<std::uint32_t*>(image->data), image->width, image->height, image->bytes_per_line / 4};
}

TImage::TImage(TForm& owner) : Owner(owner) { owner.Images.push_back(this); }

TCanvas& TImage::Canvas() {
    if (!Picture) Picture = std::make_unique<TCanvas>(*this, Width, Height);
    return *Picture;
}

void TImage::Invalidate() { Owner.PaintPending = true; }

namespace {

// Rounded to the nearest pixel, as Windows rounds points to pixels.
std::int32_t PixelHeightForPoints(std::int32_t points) {
    return static_cast<std::int32_t>((static_cast<std::int64_t>(points) * X11.Dpi + 36) / 72);
}

// Layer pixels hold red in the high byte; colours name it in the low byte.
std::uint32_t PixelOfColor(std::uint32_t color) { return (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF); }

}  // namespace

void TCanvas::TextOut(std::int32_t x, std::int32_t y, std::string_view text) {
    TTextDrawing drawing{x, y, Font.Size, Font.Color, Brush.Color, std::string(text)};
    if (LastText == drawing) return;
    DrawText(Pixels(), x, y, PixelHeightForPoints(Font.Size), PixelOfColor(Font.Color), PixelOfColor(Brush.Color), text);
    LastText = std::move(drawing);
    Owner.Invalidate();
}

struct TForm::TNative {
    Window Handle = 0;
    GC Gc = nullptr;
    Cursor BlankCursor = 0;

    void Paint(const TForm& form) const {
        for (const TImage* image : form.Images) {
            if (image->Visible && image->Picture) PutImage(*image);
        }
        XSync(X11.Dpy, False);
    }

    void PutImage(const TImage& image) const { PutImagePart(image, {0, 0, image.Width, image.Height}); }

    void PutImagePart(const TImage& image, const TRect& part) const {
        XImage* picture = image.Picture->Native->Image;
        const int left = std::max(part.Left, 0), top = std::max(part.Top, 0);
        const int right = std::min({part.Left + part.Width, image.Width, picture->width});
        const int bottom = std::min({part.Top + part.Height, image.Height, picture->height});
        if (left >= right || top >= bottom) return;
        const unsigned width = static_cast<unsigned>(right - left), height = static_cast<unsigned>(bottom - top);
        if (image.Picture->Native->Shared) {
            XShmPutImage(X11.Dpy, Handle, Gc, picture, left, top, image.Left + left, image.Top + top, width, height, False);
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

    void Click(TForm& form, int x, int y) const {
        // The topmost visible image under the pointer takes the click; elsewhere the form does.
        for (auto image = form.Images.rbegin(); image != form.Images.rend(); ++image) {
            const TImage& i = **image;
            if (i.Visible && x >= i.Left && x < i.Left + i.Width && y >= i.Top && y < i.Top + i.Height) {
                if (i.OnClick) i.OnClick();
                return;
            }
        }
        if (form.OnClick) form.OnClick();
    }
};

void TImage::Repaint() { Repaint(std::array{TRect{0, 0, Width, Height}}); }

void TImage::Repaint(std::span<const TRect> parts) {
    if (!Picture || !Visible || !Owner.Visible) return;
    for (const TRect& part : parts) Owner.Native->PutImagePart(*this, part);
    XSync(X11.Dpy, False);
}

TForm::TForm() : Native(std::make_unique<TNative>()) {
    XSetWindowAttributes attributes{};
    // No background: the server must not clear the window before its picture is painted.
    attributes.background_pixmap = None;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | VisibilityChangeMask | StructureNotifyMask;
    Native->Handle = XCreateWindow(X11.Dpy, X11.Root, 200, 103, 527, 273, 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWBackPixmap | CWEventMask, &attributes);
    Native->Gc = XCreateGC(X11.Dpy, Native->Handle, 0, nullptr);

    XStoreName(X11.Dpy, Native->Handle, "Grelin");
    XClassHint classHint{const_cast<char*>("grelin"), const_cast<char*>("Grelin")};
    XSetClassHint(X11.Dpy, Native->Handle, &classHint);
    Atom protocols[] = {X11.WmDeleteWindow};
    XSetWMProtocols(X11.Dpy, Native->Handle, protocols, 1);
    // Above other windows, covering the monitor, and in no task bar or pager.
    SetAtomListProperty(Native->Handle, X11.NetWmState,
                        {X11.NetWmStateFullscreen, X11.NetWmStateAbove, X11.NetWmStateSkipTaskbar, X11.NetWmStateSkipPager});
    // No border or title bar: flags = decorations, decorations = none.
    const long motifHints[5] = {2, 0, 0, 0, 0};
    XChangeProperty(X11.Dpy, Native->Handle, X11.MotifWmHints, X11.MotifWmHints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(motifHints), 5);
    AllForms.push_back(this);
}

TForm::~TForm() {
    std::erase(AllForms, this);
    Images.clear();
    if (Native->BlankCursor != 0) XFreeCursor(X11.Dpy, Native->BlankCursor);
    XFreeGC(X11.Dpy, Native->Gc);
    XDestroyWindow(X11.Dpy, Native->Handle);
    XFlush(X11.Dpy);
}

void TForm::Show() {
    const Window window = Native->Handle;
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = USPosition | USSize;
    hints->x = X11.PrimaryLeft;
    hints->y = X11.PrimaryTop;
    hints->width = X11.PrimaryWidth;
    hints->height = X11.PrimaryHeight;
    XSetWMNormalHints(X11.Dpy, window, hints);
    XFree(hints);
    Native->RequestMap();
    // A window manager still in its start-up can read the requests and leave them unhandled
    // until some later event wakes it (openbox does): the window would stay unmapped for good.
    // Each silence is answered with the requests again, which wakes it, longer apart each time.
    int wait = 100;
    const std::uint32_t start = ReadTickCount();
    while (!Native->WaitForMapNotify(wait)) {
        if (ReadTickCount() - start >= MapTimeoutMs) throw Exception("The window could not be shown: the desktop never mapped it");
        Native->RequestMap();
        wait = std::min(wait * 2, 1600);
    }
    Visible = true;

    // A window kept out of the task bar is not focused on mapping by every window manager;
    // without focus its close command would not reach it before the first click.
    XEvent activate{};
    activate.xclient.type = ClientMessage;
    activate.xclient.window = window;
    activate.xclient.message_type = X11.NetActiveWindow;
    activate.xclient.format = 32;
    activate.xclient.data.l[0] = 1;
    activate.xclient.data.l[1] = CurrentTime;
    XSendEvent(X11.Dpy, X11.Root, False, SubstructureRedirectMask | SubstructureNotifyMask, &activate);
    XFlush(X11.Dpy);
}

void TForm::Close() {
    if (Application.MainForm == this) Application.Terminate();
}

void TForm::HidePointer() {
    if (Native->BlankCursor == 0) {
        const char blank = 0;
        Pixmap pixmap = XCreateBitmapFromData(X11.Dpy, Native->Handle, &blank, 1, 1);
        XColor black{};
        Native->BlankCursor = XCreatePixmapCursor(X11.Dpy, pixmap, pixmap, &black, &black, 0, 0);
        XFreePixmap(X11.Dpy, pixmap);
    }
    XDefineCursor(X11.Dpy, Native->Handle, Native->BlankCursor);
    XFlush(X11.Dpy);
}

std::int32_t TScreen::Width() const { return X11.PrimaryWidth; }
std::int32_t TScreen::Height() const { return X11.PrimaryHeight; }

void DispatchEvent(XEvent& event) {
    if (X11.RandrEventBase >= 0 &&
        (event.type == X11.RandrEventBase + RRScreenChangeNotify || event.type == X11.RandrEventBase + RRNotify)) {
        XRRUpdateConfiguration(&event);
        UpdatePrimaryMonitor();
        return;
    }
    const auto form = std::find_if(AllForms.begin(), AllForms.end(),
                                   [&](const TForm* f) { return f->Native->Handle == event.xany.window; });
    if (form == AllForms.end()) return;
    TForm& target = **form;
    switch (event.type) {
    case Expose:
        target.PaintPending = true;
        break;
    case ButtonRelease:
        if (event.xbutton.button == Button1) target.Native->Click(target, event.xbutton.x, event.xbutton.y);
        break;
    case ClientMessage:
        if (event.xclient.message_type == X11.WmProtocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == X11.WmDeleteWindow) {
            target.Close();
        }
        break;
    case VisibilityNotify:
        // Without a window manager nothing else keeps the window on top. With one, raising
        // here could fight another window that keeps itself on top.
        if (event.xvisibility.state != VisibilityUnobscured && !ModalBoxOpen && !WindowManagerRunning()) {
            XRaiseWindow(X11.Dpy, target.Native->Handle);
        }
        break;
    default:
        break;
    }
}

bool PaintOnePendingForm() {
    for (TForm* form : AllForms) {
        if (form->PaintPending) {
            form->PaintPending = false;
            if (form->Visible) form->Native->Paint(*form);
            return true;
        }
    }
    return false;
}

struct TScreenCanvas::TNative {};

TScreenCanvas::TScreenCanvas() : Native(std::make_unique<TNative>()) {}
TScreenCanvas::~TScreenCanvas() = default;

void TScreenCanvas::CopyTo(TCanvas& target, std::int32_t width, std::int32_t height) {
    XImage* picture = target.Native->Image;
    const int w = std::min({width, picture->width, X11.PrimaryWidth});
    const int h = std::min({height, picture->height, X11.PrimaryHeight});
    if (w <= 0 || h <= 0) return;
    if (target.Native->Shared && w == picture->width && h == picture->height &&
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
