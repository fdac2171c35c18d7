// The program's toplevel surfaces, the window and the error box alike, with the buffers each
// puts before the compositor.

#include "platform/wayland/Toplevel.h"

#include "platform/Exception.h"
#include "platform/wayland/KWin.h"

#include "viewporter-client-protocol.h"

#include <algorithm>
#include <string>

namespace {

// The compositor's viewports, or null.
wp_viewporter* Viewporter = nullptr;

// A compositor that has not configured a new window within this time will not: the program
// then says so rather than wait on.
constexpr std::uint32_t ConfigureWaitMs = 5000;

const xdg_surface_listener XdgSurfaceListener = {
    .configure = [](void* data, xdg_surface* surface, std::uint32_t serial) {
        xdg_surface_ack_configure(surface, serial);
        static_cast<TToplevel*>(data)->Configured = true;
    },
};

const xdg_toplevel_listener ToplevelListener = {
    .configure = [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array* states) {
        auto* toplevel = static_cast<TToplevel*>(data);
        toplevel->ConfiguredWidth = width, toplevel->ConfiguredHeight = height;
        const std::span listed(static_cast<const std::uint32_t*>(states->data), states->size / sizeof(std::uint32_t));
        const auto has = [&](std::uint32_t state) { return std::ranges::find(listed, state) != listed.end(); };
        const bool deactivated = toplevel->Activated && !has(XDG_TOPLEVEL_STATE_ACTIVATED);
        const bool leftFullscreen = toplevel->Fullscreen && !has(XDG_TOPLEVEL_STATE_FULLSCREEN);
        toplevel->Activated = has(XDG_TOPLEVEL_STATE_ACTIVATED);
        toplevel->Fullscreen = has(XDG_TOPLEVEL_STATE_FULLSCREEN);
        if (deactivated) toplevel->Deactivated();
        if (leftFullscreen) toplevel->LeftFullscreen();
    },
    .close = [](void* data, xdg_toplevel*) { static_cast<TToplevel*>(data)->Close(); },
    .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

}  // namespace

bool TakeViewporterGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    if (std::string(interface) != wp_viewporter_interface.name) return false;
    Viewporter = Bind<wp_viewporter>(registry, name, wp_viewporter_interface, version, 1);
    return true;
}

// A desktop lists and acts on a surface from the moment it has the toplevel role: the role waits
// for Open, which the window calls only once the screen has been copied.
void TToplevel::Open(const std::string& title) {
    KeepAboveOnKWin();
    Surface = wl_compositor_create_surface(Wl.Compositor);
    HandleInputOf(Surface, this);
    XdgSurface = xdg_wm_base_get_xdg_surface(Wl.WmBase, Surface);
    xdg_surface_add_listener(XdgSurface, &XdgSurfaceListener, this);
    Toplevel = xdg_surface_get_toplevel(XdgSurface);
    xdg_toplevel_add_listener(Toplevel, &ToplevelListener, this);
    xdg_toplevel_set_title(Toplevel, title.c_str());
    xdg_toplevel_set_app_id(Toplevel, "grelin");
}

TToplevel::~TToplevel() {
    if (Surface == nullptr) return;
    ForgetSurface(Surface);
    Buffers.clear();
    if (Viewport != nullptr) wp_viewport_destroy(Viewport);
    xdg_toplevel_destroy(Toplevel);
    xdg_surface_destroy(XdgSurface);
    wl_surface_destroy(Surface);
    wl_display_flush(Wl.Display);
}

bool TToplevel::ShowBuffersAt(std::int32_t width, std::int32_t height) {
    if (Viewporter == nullptr || width <= 0 || height <= 0) return false;
    if (Viewport == nullptr) Viewport = wp_viewporter_get_viewport(Viewporter, Surface);
    wp_viewport_set_destination(Viewport, width, height);
    ViewWidth = width;
    return true;
}

double TToplevel::Scale() const {
    if (Viewport != nullptr && ShownBufferWidth > 0) return static_cast<double>(ShownBufferWidth) / ViewWidth;
    return BufferScale;
}

void TToplevel::AskForConfigure() {
    wl_surface_commit(Surface);
    wl_display_flush(Wl.Display);
}

void TToplevel::WaitForConfigure() {
    const TDeadline deadline(ConfigureWaitMs);
    while (!Configured) {
        if (deadline.Passed()) throw Exception("The window could not be shown: the compositor did not configure it");
        DispatchDefaultQueue(deadline.Left());
    }
}

void TToplevel::Present(const TPixelLayer& picture, std::span<const TRect> parts) {
    TShmBuffer& buffer = FreeBuffer(picture.Width, picture.Height);
    for (auto& other : Buffers) MarkStale(*other, parts);
    const TPixelLayer target{buffer.Pixels, buffer.Width, buffer.Height, buffer.Width};
    for (const TRect& stale : buffer.Stale) {
        CopyRows(target, picture, {stale.Left, stale.Top, stale.Left, stale.Top, stale.Width, stale.Height}, 0, buffer.Height);
    }
    buffer.Stale.clear();
    wl_surface_attach(Surface, buffer.Buffer, 0, 0);
    ShownBufferWidth = buffer.Width;
    // Through a viewport that scales the buffer, KWin 5.27 (at 125%) takes the parts that changed
    // for smaller ones and leaves bits of older frames on the screen: there the whole buffer is
    // said to have changed.
    if (Viewport != nullptr && buffer.Width != ViewWidth) {
        wl_surface_damage_buffer(Surface, 0, 0, buffer.Width, buffer.Height);
    } else {
        for (const TRect& part : parts) wl_surface_damage_buffer(Surface, part.Left, part.Top, part.Width, part.Height);
    }
    buffer.Held = true;
    wl_surface_commit(Surface);
    RoundTrip();
    if (Borrowed && !Borrowed->Held) Borrowed.reset();
}

void TToplevel::PresentAsItIs(const TScreenCopyBuffer& screen) {
    for (auto& other : Buffers) other->Stale.assign(1, {0, 0, other->Width, other->Height});
    wl_surface_attach(Surface, screen->Buffer, 0, 0);
    ShownBufferWidth = screen->Width;
    wl_surface_damage_buffer(Surface, 0, 0, screen->Width, screen->Height);
    screen->Held = true;
    Borrowed = screen;
    wl_surface_commit(Surface);
    RoundTrip();
}

// Parts on the same rows, as frames give them, are joined into one; past a few dozen parts the
// whole picture is stale.
void TToplevel::MarkStale(TShmBuffer& buffer, std::span<const TRect> parts) {
    constexpr std::size_t MostParts = 64;
    const TRect whole{0, 0, buffer.Width, buffer.Height};
    if (buffer.Stale.size() == 1 && buffer.Stale.front() == whole) return;
    for (const TRect& part : parts) {
        auto sameRows = std::ranges::find_if(buffer.Stale, [&](const TRect& r) { return r.Top == part.Top && r.Height == part.Height; });
        if (sameRows != buffer.Stale.end()) {
            const std::int32_t joinedLeft = std::min(sameRows->Left, part.Left);
            sameRows->Width = std::max(sameRows->Left + sameRows->Width, part.Left + part.Width) - joinedLeft;
            sameRows->Left = joinedLeft;
        } else if (buffer.Stale.size() < MostParts) {
            buffer.Stale.push_back(part);
        } else {
            buffer.Stale.assign(1, whole);
            return;
        }
    }
}

// Two buffers take turns; a third is made only while the compositor holds both. A compositor
// that holds all three is given a moment to let one go; past that the oldest of them
// is dropped for a new one, so that memory stays bounded and the show goes on.
TShmBuffer& TToplevel::FreeBuffer(std::int32_t width, std::int32_t height) {
    constexpr std::size_t MostBuffers = 3;
    constexpr int ReleaseWaitMs = 100;
    std::erase_if(Buffers, [&](const auto& b) { return !b->Held && (b->Width != width || b->Height != height); });
    const auto free = [&] {
        return std::ranges::find_if(Buffers, [&](const auto& b) { return !b->Held && b->Width == width && b->Height == height; });
    };
    if (Buffers.size() >= 2 && free() == Buffers.end()) RoundTrip();
    if (Buffers.size() >= MostBuffers && free() == Buffers.end()) {
        if (!DispatchPrivateQueueUntil([&] { return free() != Buffers.end(); }, TDeadline(ReleaseWaitMs))) Buffers.erase(Buffers.begin());
    }
    if (const auto buffer = free(); buffer != Buffers.end()) return **buffer;
    Buffers.push_back(std::make_unique<TShmBuffer>(width, height));
    return *Buffers.back();
}
