#pragma once

// The Wayland side shared by the backend's files: one connection for the whole program.

#include "platform/linux/Desktop.h"

#include <wayland-client.h>

#include "screen-copy-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct TOutput {
    wl_output* Output = nullptr;
    // Its place in the desktop's layout, its size in pixels as the user sees it (its mode,
    // turned by its transform), its scale, and the transform (a wl_output_transform).
    std::int32_t X = 0, Y = 0, Width = 0, Height = 0, Scale = 1, Transform = WL_OUTPUT_TRANSFORM_NORMAL;
    std::int32_t ModeWidth = 0, ModeHeight = 0;
};

// What a surface of the program does with the input that reaches it. Positions are in the
// surface's buffer pixels.
class TSurfaceHandler {
public:
    virtual ~TSurfaceHandler() = default;
    virtual void Click(std::int32_t x, std::int32_t y) = 0;
    virtual void Close() = 0;
    virtual void Key(std::uint32_t) {}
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
    std::vector<std::unique_ptr<TOutput>> Outputs;
    // The output the program covers: the one at the layout's origin, else the first.
    TOutput* Chosen = nullptr;
    // Buffer releases and the program's own round trips come on this queue, so that waiting
    // for them runs no input handler.
    wl_event_queue* Private = nullptr;

    wl_surface* PointerSurface = nullptr;
    std::uint32_t PointerSerial = 0;
    double PointerX = 0, PointerY = 0;
    bool PointerHidden = false;
    // The copy of the screen shows the pointer as it stood: the live one would be a second.
    bool CopyHoldsPointer = false;
    // While the error box is open, input reaches it alone.
    TSurfaceHandler* ModalBox = nullptr;
};

extern TWayland Wl;

// The handler of one of the program's surfaces, or null.
TSurfaceHandler* HandlerOf(wl_surface* surface);

// Dispatches what came on the default queue, waiting at most that long for it when nothing
// had; -1 waits without end. False when nothing came. Ends the program when the connection is
// gone.
bool DispatchDefaultQueue(int milliseconds);

// Waits until the compositor has handled every request sent so far.
void RoundTrip();

// Dispatches the private queue until `done` holds, waiting for events at most that long in all;
// false when the time ran out first.
bool DispatchPrivateQueueUntil(const std::function<bool()>& done, int milliseconds);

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

private:
    std::size_t Bytes = 0;
};

std::unique_ptr<TForm::TNative> NewWaylandWindow(TForm& form);
std::unique_ptr<TScreenCanvas::TNative> NewWaylandScreenCopy();
void ShowWaylandErrorBox(const std::string& caption, const std::string& text);
