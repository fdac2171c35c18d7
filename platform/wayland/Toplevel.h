#pragma once

// A toplevel surface of the program's, the window or the error box, with its buffers.

#include "platform/PixelLayer.h"
#include "platform/wayland/Connection.h"
#include "platform/wayland/Input.h"
#include "platform/wayland/ShmBuffer.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// No surface exists before Open. Pictures are copied into a buffer the compositor does not hold,
// which is then put on the surface.
class TToplevel : public TSurfaceHandler {
public:
    TToplevel() = default;
    ~TToplevel() override;
    TToplevel(const TToplevel&) = delete;
    TToplevel& operator=(const TToplevel&) = delete;

    // Makes the surface a toplevel of the program's, titled so; on KDE Plasma KWin keeps it
    // above the others.
    void Open(const std::string& title);
    // The first commit asks for a configure; the surface shows once it has been answered.
    void AskForConfigure();
    void WaitForConfigure();
    // Brings a free buffer up to date with the picture and puts it on the surface, telling the
    // compositor that only `parts`, each inside the picture, changed; returns once the
    // compositor has taken it.
    void Present(const TPixelLayer& picture, std::span<const TRect> parts);
    // Puts the copy of the screen on the surface in its own buffer, which is never written to,
    // with no copy; the first frame comes this way.
    void PresentAsItIs(const TScreenCopyBuffer& screen);

    std::int32_t Scale() const override { return BufferScale; }

    wl_surface* Surface = nullptr;
    xdg_surface* XdgSurface = nullptr;
    xdg_toplevel* Toplevel = nullptr;
    bool Configured = false;
    // Whether the desktop last configured the window as the active one, and as fullscreen.
    bool Activated = false;
    bool Fullscreen = false;
    std::int32_t BufferScale = 1;

private:
    static void MarkStale(TShmBuffer& buffer, std::span<const TRect> parts);
    TShmBuffer& FreeBuffer(std::int32_t width, std::int32_t height);

    std::vector<std::unique_ptr<TShmBuffer>> Buffers;
    // The copy of the screen while the compositor may still read it.
    TScreenCopyBuffer Borrowed;
};
