#pragma once

// A toplevel surface of the program's, the window or the error box, with its buffers.

#include "platform/PixelLayer.h"
#include "platform/wayland/Connection.h"
#include "platform/wayland/Input.h"
#include "platform/wayland/ShmBuffer.h"

struct wp_viewport;

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Binds the compositor's viewports where the registry offers them.
bool TakeViewporterGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);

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

    // Where the compositor offers viewports, the surface shows every buffer at that size in
    // logical pixels, whatever the buffer's own: a buffer of the output's pixels then covers an
    // output of any scale, fractional ones too, pixel for pixel. False where it offers none.
    bool ShowBuffersAt(std::int32_t width, std::int32_t height);
    double Scale() const override;

    wl_surface* Surface = nullptr;
    xdg_surface* XdgSurface = nullptr;
    xdg_toplevel* Toplevel = nullptr;
    bool Configured = false;
    // Whether the desktop last configured the window as the active one, and as fullscreen.
    bool Activated = false;
    bool Fullscreen = false;
    std::int32_t BufferScale = 1;
    // The size the compositor last configured, in logical pixels; 0 where it leaves it to the
    // program.
    std::int32_t ConfiguredWidth = 0, ConfiguredHeight = 0;

private:
    static void MarkStale(TShmBuffer& buffer, std::span<const TRect> parts);
    TShmBuffer& FreeBuffer(std::int32_t width, std::int32_t height);

    std::vector<std::unique_ptr<TShmBuffer>> Buffers;
    wp_viewport* Viewport = nullptr;
    std::int32_t ViewWidth = 0;
    // The width of the buffer last put on the surface.
    std::int32_t ShownBufferWidth = 0;
    // The copy of the screen while the compositor may still read it.
    TScreenCopyBuffer Borrowed;
};
