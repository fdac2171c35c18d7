// The X11 pictures: XImages in shared memory where the server offers it.

#include "platform/x11/Picture.h"

#include "platform/Exception.h"
#include "platform/linux/Text.h"

#include <cstdlib>

TX11Picture::TX11Picture(int width, int height) {
    if (!X11.HasShm || !CreateShared(width, height)) CreatePlain(width, height);
    if (Image->bits_per_pixel != 32 || Image->red_mask != 0xFF0000 || Image->green_mask != 0xFF00 || Image->blue_mask != 0xFF) {
        // No destructor runs for an object whose constructor throws.
        Release();
        throw Exception(UnsupportedPixels);
    }
    if (!Shared) CreateStaging(width, height);
}

TPixelLayer TX11Picture::Pixels() {
    return {reinterpret_cast<std::uint32_t*>(Image->data), Image->width, Image->height, Image->bytes_per_line / 4};
}

TPixelLayer TX11Picture::PixelsToChange() {
    // A round trip made for another picture's put may have covered this one's.
    if (LastKnownRequestProcessed(X11.Dpy) < LastPut) XSync(X11.Dpy, False);
    return Pixels();
}

TX11Picture::~TX11Picture() { Release(); }

void TX11Picture::Release() {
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

bool TX11Picture::CreateShared(int width, int height) {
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

void TX11Picture::CreatePlain(int width, int height) {
    Image = XCreateImage(X11.Dpy, X11.ScreenVisual, static_cast<unsigned>(X11.Depth), ZPixmap, 0, nullptr,
                         static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (Image == nullptr) throw Exception("The picture could not be created");
    Image->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(Image->bytes_per_line), static_cast<std::size_t>(height)));
    if (Image->data == nullptr) {
        Release();
        throw Exception("Out of memory for a picture of the screen's size");
    }
}

void TX11Picture::CreateStaging(int width, int height) {
    Pixmap pixmap = 0;
    const bool failed = FailsOnServer([&] {
        pixmap = XCreatePixmap(X11.Dpy, X11.Root, static_cast<unsigned>(width), static_cast<unsigned>(height),
                               static_cast<unsigned>(X11.Depth));
    });
    if (!failed) Staging = pixmap;
}

void TX11Picture::DrawText(std::int32_t x, std::int32_t y, const TTextLook& look, std::int32_t dpi, std::string_view text) {
    DrawCanvasText(PixelsToChange(), dpi, x, y, look, text);
}
