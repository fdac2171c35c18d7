// The error box on X11: a small window of the program's own, since an X11 desktop offers
// no dialog. It keeps the other windows' repaints going while it waits for OK.

#include "platform/x11/ErrorBox.h"

#include "platform/linux/BoxFace.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Window.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A pixel of the screen's own format: the box must show on screens the program cannot copy.
unsigned long ScreenPixel(std::uint32_t rgb) {
    const Visual* visual = X11.ScreenVisual;
    unsigned long pixel = 0;
    // Each shift picks one byte of a 0xRRGGBB colour, to be paired with the mask that says where
    // the screen keeps that channel.
    const struct {
        unsigned long Mask;
        int Shift;
    } channels[] = {{visual->red_mask, 16}, {visual->green_mask, 8}, {visual->blue_mask, 0}};
    for (const auto& channel : channels) {
        // An empty mask has no lowest set bit, so the search below would never end.
        if (channel.Mask == 0) continue;
        int low = 0;
        while ((channel.Mask >> low & 1) == 0) ++low;
        const unsigned long most = channel.Mask >> low;
        // Scales 0..255 to the channel's own range, rounding to the nearest step. With a red mask
        // of 0xF800, low is 11 and most is 31: red 128 gives (128 * 31 + 127) / 255 = 16, stored
        // as 0x8000.
        pixel |= ((rgb >> channel.Shift & 0xFF) * most + 127) / 255 << low;
    }
    return pixel;
}

}  // namespace

// Draws the whole box once in memory as 32-bit pixels, converts it to the screen's format, and
// then runs its own event loop, which repaints from that one picture until a click on OK, a key or
// the close command ends it. Needs a connected display with its monitors measured.
void ShowX11ErrorBox(const std::string& caption, const std::string& text) {
    const TMonitor& primary = X11.Monitors.front();
    const TBoxLayout box = LayOutBox(text, primary.Width, primary.Height);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(box.Width) * box.Height);
    const TPixelLayer layer{pixels.data(), box.Width, box.Height, box.Width};
    DrawBox(layer, box, text);
    // Created without data, so that Xlib works out the bytes per line first and the buffer can be
    // sized from them.
    XImage* image = XCreateImage(X11.Dpy, X11.ScreenVisual, static_cast<unsigned>(X11.Depth), ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(box.Width), static_cast<unsigned>(box.Height), 32, 0);
    // With no picture to show, the message goes to standard error and the call returns without
    // waiting.
    if (image == nullptr) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return;
    }
    std::vector<char> screenPixels(static_cast<std::size_t>(image->bytes_per_line) * box.Height);
    image->data = screenPixels.data();
    for (int y = 0; y < box.Height; ++y) {
        // XPutPixel stores the value in the image's own pixel size and byte order, so the drawing
        // above needs to know neither.
        for (int x = 0; x < box.Width; ++x) XPutPixel(image, x, y, ScreenPixel(pixels[static_cast<std::size_t>(y) * box.Width + x]));
    }

    XSetWindowAttributes attributes{};
    attributes.background_pixel = ScreenPixel(BoxFace);
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask;
    const Window window = XCreateWindow(
        X11.Dpy, X11.Root, primary.Left + (primary.Width - box.Width) / 2, primary.Top + (primary.Height - box.Height) / 2, static_cast<unsigned>(box.Width),
        static_cast<unsigned>(box.Height), 0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    XChangeProperty(X11.Dpy, window, X11.NetWmName, X11.Utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(caption.data()), static_cast<int>(caption.size()));
    XStoreName(X11.Dpy, window, caption.c_str());
    XClassHint classHint{const_cast<char*>("grelin"), const_cast<char*>("Grelin")};
    XSetClassHint(X11.Dpy, window, &classHint);
    XChangeProperty(X11.Dpy, window, X11.NetWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&X11.NetWmWindowTypeDialog), 1);
    // Set before the window is mapped, since a window manager reads the initial states at mapping.
    XChangeProperty(X11.Dpy, window, X11.NetWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&X11.NetWmStateAbove), 1);
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PPosition | PMinSize | PMaxSize;
    // Equal limits keep the window from being resized, so the picture always fills it.
    hints->min_width = hints->max_width = box.Width;
    hints->min_height = hints->max_height = box.Height;
    XSetWMNormalHints(X11.Dpy, window, hints);
    XFree(hints);
    // Asks for the close command as a message, which the loop handles; otherwise a window manager
    // may cut the program's connection instead.
    Atom protocols[] = {X11.WmDeleteWindow};
    XSetWMProtocols(X11.Dpy, window, protocols, 1);
    GC gc = XCreateGC(X11.Dpy, window, 0, nullptr);
    XMapRaised(X11.Dpy, window);

    bool open = true;
    TBoxButton ok(box);
    while (open) {
        XEvent event;
        // Also sends the queued requests before it blocks, so the mapping above needs no flush.
        XNextEvent(X11.Dpy, &event);
        if (event.xany.window != window) {
            // Other windows keep painting; their clicks and keys are dropped until OK.
            if (event.type != ButtonPress && event.type != ButtonRelease && event.type != KeyPress) DispatchEvent(event);
            continue;
        }
        switch (event.type) {
        case Expose:
            // A count above zero means more exposures follow; the last one repaints the whole box
            // for all of them.
            if (event.xexpose.count == 0) {
                XPutImage(X11.Dpy, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(box.Width), static_cast<unsigned>(box.Height));
            }
            break;
        case ButtonPress:
            if (event.xbutton.button == Button1) ok.Press(event.xbutton.x, event.xbutton.y);
            break;
        case ButtonRelease:
            open = !ok.Released(event.xbutton.x, event.xbutton.y);
            break;
        case KeyPress: {
            // Index 0 is the key without modifiers, so Shift or Caps Lock makes no difference.
            const KeySym key = XLookupKeysym(&event.xkey, 0);
            open = !(key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space);
            break;
        }
        case ClientMessage:
            open = static_cast<Atom>(event.xclient.data.l[0]) != X11.WmDeleteWindow;
            break;
        default:
            break;
        }
    }
    XFreeGC(X11.Dpy, gc);
    XDestroyWindow(X11.Dpy, window);
    // The vector owns these pixels; XDestroyImage would otherwise free them too.
    image->data = nullptr;
    XDestroyImage(image);
    // The destroy request is only queued until now, and the box could stay on the screen if the
    // caller makes no further X calls.
    XFlush(X11.Dpy);
}
