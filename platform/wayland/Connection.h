#pragma once

// The Wayland backend's own header: one connection for the whole program, and what the
// backend's files call of one another.

#include "platform/Desktop.h"
#include "platform/linux/Deadline.h"

#include <wayland-client.h>
#include <wayland-cursor.h>

#include "gnome-shell-surface-client-protocol.h"
#include "kde-output-order-v1-client-protocol.h"
#include "screen-copy-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct TOutput {
    wl_output* Output = nullptr;
    // Where the compositor tells the layout and the name apart from the core protocol, or null.
    zxdg_output_v1* Description = nullptr;
    // Its name as the desktop's own settings name it ("DP-1", "Meta-0"); empty where unknown.
    std::string Name;
    // Its place in the desktop's layout (in the layout's logical pixels), its size in pixels as the user sees it (its mode,
    // turned by its transform), its scale, and the transform (a wl_output_transform).
    std::int32_t X = 0, Y = 0, Width = 0, Height = 0, Scale = 1, Transform = WL_OUTPUT_TRANSFORM_NORMAL;
    std::int32_t ModeWidth = 0, ModeHeight = 0;
};

// What a surface of the program does with the input that reaches it. Positions are in the
// surface's buffer pixels.
class TSurfaceHandler {
public:
    virtual ~TSurfaceHandler() = default;
    // The first button pressed, and released: a click.
    virtual void Press(std::int32_t, std::int32_t) {}
    virtual void Click(std::int32_t x, std::int32_t y) = 0;
    virtual void Close() = 0;
    virtual void Key(std::uint32_t) {}
    // The desktop made another window the active one.
    virtual void Deactivated() {}
    virtual bool HidesPointer() const { return false; }
    virtual std::int32_t Scale() const { return 1; }
};

struct TWayland {
    wl_display* Display = nullptr;
    wl_compositor* Compositor = nullptr;
    wl_shm* Shm = nullptr;
    xdg_wm_base* WmBase = nullptr;
    wl_seat* Seat = nullptr;
    wl_pointer* Pointer = nullptr;
    wl_keyboard* Keyboard = nullptr;
    // The compositor's own copy of an output (wlroots compositors), or null.
    zwlr_screencopy_manager_v1* ScreenCopy = nullptr;
    // GNOME's shell extension, through which a window asks to be brought forward, or null.
    gtk_shell1* GtkShell = nullptr;
    // The outputs' names and places in the layout, which wl_output gives only in part.
    zxdg_output_manager_v1* OutputDescriptions = nullptr;
    std::vector<std::unique_ptr<TOutput>> Outputs;
    // The output the program covers: the desktop's primary one where it names one, else the one
    // at the layout's origin, else the first.
    TOutput* Chosen = nullptr;
    // Buffer releases and the program's own round trips come on this queue, so that waiting
    // for them runs no input handler.
    wl_event_queue* Private = nullptr;

    wl_surface* PointerSurface = nullptr;
    wl_surface* KeyboardSurface = nullptr;
    std::uint32_t PointerSerial = 0;
    double PointerX = 0, PointerY = 0;
    // The time of the latest input event the program was sent, in the input events' clock; 0
    // before the first.
    std::uint32_t LastInputTime = 0;
    bool PointerHidden = false;
    // The copy of the screen shows the pointer as it stood: the live one would be a second.
    bool CopyHoldsPointer = false;
    // While the error box is open, input reaches it alone.
    TSurfaceHandler* ModalBox = nullptr;

    // The desktop's ordinary arrow, from the user's cursor theme (libwayland-cursor has one of
    // its own where none is installed), at the chosen output's scale; loaded at first use.
    struct {
        wl_cursor_theme* Theme = nullptr;
        wl_surface* Surface = nullptr;
        wl_cursor_image* Image = nullptr;
        std::int32_t Scale = 1;
    } Arrow;
};

extern TWayland Wl;

// The connector of the monitor that GNOME's compositor calls its primary one; empty where it does
// not answer.
std::string GnomePrimaryConnector();

// The handler of one of the program's surfaces, or null.
TSurfaceHandler* HandlerOf(wl_surface* surface);

// Dispatches what came on the default queue, waiting at most that long for it when nothing
// had; -1 waits without end. False when nothing came. Ends the program when the connection is
// gone.
bool DispatchDefaultQueue(int milliseconds);

// Waits until the compositor has handled every request sent so far.
void RoundTrip();

// Dispatches the private queue until `done` holds, waiting for events until the deadline at
// most; false when the time ran out first.
bool DispatchPrivateQueueUntil(const std::function<bool()>& done, const TDeadline& deadline);

// A wl_shm buffer of 32-bit pixels that the compositor reads while it holds it.
class TShmBuffer {
public:
    TShmBuffer(std::int32_t width, std::int32_t height, std::int32_t strideBytes = 0,
               std::uint32_t format = WL_SHM_FORMAT_XRGB8888);
    ~TShmBuffer();
    TShmBuffer(const TShmBuffer&) = delete;
    TShmBuffer& operator=(const TShmBuffer&) = delete;

    wl_buffer* Buffer = nullptr;
    std::uint32_t* Pixels = nullptr;
    std::int32_t Width, Height, StrideBytes;
    bool Held = false;
    // The parts of the picture that changed since this buffer last took it; a new buffer lacks
    // all of it.
    std::vector<TRect> Stale;
    // The shared memory itself, which other mappings may take.
    int Fd = -1;
    std::size_t Bytes = 0;
};

// A picture of the screen in the program's own pixels (red, green and blue in the low three
// bytes, rows without gaps), in a buffer that the compositor can show as it is and that pictures
// of its size take copy-on-write; null for none.
using TScreenImage = std::shared_ptr<TShmBuffer>;
TScreenImage NewScreenImage(std::int32_t width, std::int32_t height);

// A picture is the program's own memory; frames are copied from it into the compositor's
// buffers.
class TWaylandPicture : public TCanvas::TNative {
public:
    TWaylandPicture(std::int32_t width, std::int32_t height);
    ~TWaylandPicture() override;
    TWaylandPicture(const TWaylandPicture&) = delete;
    TWaylandPicture& operator=(const TWaylandPicture&) = delete;

    TPixelLayer Pixels() override;
    TPixelLayer PixelsToChange() override;
    void DrawText(std::int32_t x, std::int32_t y, const TFont& font, const TBrush& brush, std::string_view text) override;

    // Takes the screen's picture, of this picture's size, as its pixels: the memory is shared
    // until either side writes to a page of it, and only this picture sees what it writes.
    void TakeCopyOnWrite(const TScreenImage& screen);
    // The screen's picture while this picture's pixels are still exactly it, else null.
    TScreenImage Unchanged;

    const std::int32_t Width, Height;

private:
    std::uint32_t* Memory = nullptr;
    std::size_t Bytes = 0;
};

// A toplevel surface with its buffers, none before Open. Pictures are copied into a buffer the compositor does
// not hold, which is then put on the surface.
class TToplevel : public TSurfaceHandler {
public:
    TToplevel() = default;
    ~TToplevel() override;
    TToplevel(const TToplevel&) = delete;
    TToplevel& operator=(const TToplevel&) = delete;

    // Makes the surface a toplevel of the program's, titled so.
    void Open(const std::string& title);

    // The first commit asks for a configure; the surface shows once it has been answered.
    void AskForConfigure();
    void WaitForConfigure();
    // Brings a free buffer up to date with the picture and puts it on the surface, telling the
    // compositor that only `parts`, each inside the picture, changed; returns once the
    // compositor has taken it.
    void Present(const TPixelLayer& picture, std::span<const TRect> parts);
    // Puts the screen's picture on the surface in its own buffer, which is never written to, with
    // no copy; the first frame comes this way.
    void PresentAsItIs(const TScreenImage& screen);

    std::int32_t Scale() const override { return BufferScale; }

    wl_surface* Surface = nullptr;
    xdg_surface* XdgSurface = nullptr;
    xdg_toplevel* Toplevel = nullptr;
    bool Configured = false;
    // Whether the desktop last configured the window as the active one.
    bool Activated = false;
    std::int32_t BufferScale = 1;

private:
    static void MarkStale(TShmBuffer& buffer, std::span<const TRect> parts);
    TShmBuffer& FreeBuffer(std::int32_t width, std::int32_t height);

    std::vector<std::unique_ptr<TShmBuffer>> Buffers;
    // The screen's picture while the compositor may still read it.
    TScreenImage Borrowed;
};

// The most pixels a side of a picture of the screen may have.
std::pair<std::uint32_t, std::uint32_t> LargestScreenPicture();

// The chosen output as KWin shows it, with the pointer as it stands, from KWin's own screenshot
// interface, within that time; null where KWin does not give it to this program.
TScreenImage CopyFromKWin(std::uint32_t timeoutMs);

// On KDE Plasma, has KWin keep the program's windows above every other and out of its task bar,
// from the next one that shows until the program ends; elsewhere, or where KWin does not take it,
// nothing changes.
void KeepAboveOnKWin();

std::unique_ptr<TForm::TNative> NewWaylandWindow(TForm& form);
std::unique_ptr<TScreenCanvas::TNative> NewWaylandScreenCopy();
void ShowWaylandErrorBox(const std::string& caption, const std::string& text);
