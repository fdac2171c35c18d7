// The program's Wayland windows: the main window, fullscreen on the chosen output, and the
// error box, both drawn into wl_shm buffers.

#include "platform/Application.h"
#include "platform/System.h"
#include "platform/linux/ErrorBox.h"
#include "platform/wayland/Wayland.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace {

constexpr std::uint32_t KeyEscape = 1, KeyEnter = 28, KeySpace = 57, KeyPadEnter = 96;  // the kernel's input codes

const wl_buffer_listener BufferListener = {
    .release = [](void* data, wl_buffer*) { static_cast<TShmBuffer*>(data)->Held = false; },
};

}  // namespace

TShmBuffer::TShmBuffer(std::int32_t width, std::int32_t height, std::int32_t strideBytes, std::uint32_t format)
    : Width(width), Height(height), StrideBytes(strideBytes > 0 ? strideBytes : width * 4), Stale{{0, 0, width, height}} {
    Bytes = static_cast<std::size_t>(StrideBytes) * static_cast<std::size_t>(height);
    const int fd = memfd_create("grelin-frame", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(Bytes)) != 0) {
        if (fd >= 0) close(fd);
        throw Exception("Out of memory for a picture of the screen's size");
    }
    void* memory = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        throw Exception("Out of memory for a picture of the screen's size");
    }
    Pixels = static_cast<std::uint32_t*>(memory);
    // Made through a wrapper on the private queue, so that releases come there.
    auto* shm = static_cast<wl_shm*>(wl_proxy_create_wrapper(Wl.Shm));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(shm), Wl.Private);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(Bytes));
    wl_proxy_wrapper_destroy(shm);
    Buffer = wl_shm_pool_create_buffer(pool, 0, width, height, StrideBytes, format);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(Buffer, &BufferListener, this);
}

TShmBuffer::~TShmBuffer() {
    wl_buffer_destroy(Buffer);
    munmap(Pixels, Bytes);
}

namespace {

// A compositor that has not configured a new window within this time will not: the program
// then says so rather than wait on.
constexpr std::uint32_t ConfigureWaitMs = 5000;

extern const xdg_surface_listener XdgSurfaceListener;
extern const xdg_toplevel_listener ToplevelListener;

// A toplevel surface with its buffers. Pictures are copied into a buffer the compositor does
// not hold, which is then put on the surface.
class TToplevel : public TSurfaceHandler {
public:
    explicit TToplevel(const char* title) {
        Surface = wl_compositor_create_surface(Wl.Compositor);
        wl_surface_set_user_data(Surface, static_cast<TSurfaceHandler*>(this));
        XdgSurface = xdg_wm_base_get_xdg_surface(Wl.WmBase, Surface);
        xdg_surface_add_listener(XdgSurface, &XdgSurfaceListener, this);
        Toplevel = xdg_surface_get_toplevel(XdgSurface);
        xdg_toplevel_add_listener(Toplevel, &ToplevelListener, this);
        xdg_toplevel_set_title(Toplevel, title);
        xdg_toplevel_set_app_id(Toplevel, "grelin");
    }

    ~TToplevel() override {
        if (Wl.PointerSurface == Surface) Wl.PointerSurface = nullptr;
        Buffers.clear();
        xdg_toplevel_destroy(Toplevel);
        xdg_surface_destroy(XdgSurface);
        wl_surface_destroy(Surface);
        wl_display_flush(Wl.Display);
    }

    // The first commit asks for a configure; the surface shows once it has been answered.
    void AskForConfigure() {
        wl_surface_commit(Surface);
        wl_display_flush(Wl.Display);
    }
    void WaitForConfigure() {
        const std::uint32_t start = ReadTickCount();
        while (!Configured) {
            if (ReadTickCount() - start > ConfigureWaitMs) throw Exception("The window could not be shown: the compositor did not configure it");
            DispatchDefaultQueue(100);
        }
    }

    // Brings a free buffer up to date with the picture and puts it on the surface, telling the
    // compositor that only `parts` changed; returns once the compositor has taken it.
    void Present(const TPixelLayer& picture, std::span<const TRect> parts) {
        TShmBuffer& buffer = FreeBuffer(picture.Width, picture.Height);
        for (auto& other : Buffers) MarkStale(*other, parts);
        const TPixelLayer target{buffer.Pixels, buffer.Width, buffer.Height, buffer.Width};
        for (const TRect& stale : buffer.Stale) {
            CopyRows(target, picture, {stale.Left, stale.Top, stale.Left, stale.Top, stale.Width, stale.Height}, 0, buffer.Height);
        }
        buffer.Stale.clear();
        wl_surface_attach(Surface, buffer.Buffer, 0, 0);
        for (const TRect& part : parts) wl_surface_damage_buffer(Surface, part.Left, part.Top, part.Width, part.Height);
        buffer.Held = true;
        wl_surface_commit(Surface);
        RoundTrip();
    }

    std::int32_t Scale() const override { return BufferScale; }
    void Key(std::uint32_t) override {}

    wl_surface* Surface = nullptr;
    xdg_surface* XdgSurface = nullptr;
    xdg_toplevel* Toplevel = nullptr;
    bool Configured = false;
    std::int32_t BufferScale = 1;

private:
    // Parts on the same rows, as frames give them, are joined into one; past a few dozen parts
    // the whole picture is stale.
    static void MarkStale(TShmBuffer& buffer, std::span<const TRect> parts) {
        constexpr std::size_t MostParts = 64;
        const TRect whole{0, 0, buffer.Width, buffer.Height};
        if (buffer.Stale.size() == 1 && buffer.Stale.front() == whole) return;
        for (const TRect& given : parts) {
            const std::int32_t left = std::max(given.Left, 0), top = std::max(given.Top, 0);
            const std::int32_t right = std::min(given.Left + given.Width, buffer.Width);
            const std::int32_t bottom = std::min(given.Top + given.Height, buffer.Height);
            if (left >= right || top >= bottom) continue;
            const TRect part{left, top, right - left, bottom - top};
            auto sameRows = std::ranges::find_if(buffer.Stale, [&](const TRect& r) { return r.Top == part.Top && r.Height == part.Height; });
            if (sameRows != buffer.Stale.end()) {
                const std::int32_t joinedLeft = std::min(sameRows->Left, part.Left);
                sameRows->Width = std::max(sameRows->Left + sameRows->Width, right) - joinedLeft;
                sameRows->Left = joinedLeft;
            } else if (buffer.Stale.size() < MostParts) {
                buffer.Stale.push_back(part);
            } else {
                buffer.Stale.assign(1, whole);
                return;
            }
        }
    }

    // Two buffers take turns; a third is made only while the compositor holds both.
    TShmBuffer& FreeBuffer(std::int32_t width, std::int32_t height) {
        std::erase_if(Buffers, [&](const auto& b) { return !b->Held && (b->Width != width || b->Height != height); });
        for (int attempt = 0; attempt < 2; ++attempt) {
            for (auto& buffer : Buffers) {
                if (!buffer->Held) return *buffer;
            }
            if (Buffers.size() < 2) break;
            RoundTrip();
        }
        Buffers.push_back(std::make_unique<TShmBuffer>(width, height));
        return *Buffers.back();
    }

    std::vector<std::unique_ptr<TShmBuffer>> Buffers;
};

const xdg_surface_listener XdgSurfaceListener = {
    .configure = [](void* data, xdg_surface* surface, std::uint32_t serial) {
        xdg_surface_ack_configure(surface, serial);
        static_cast<TToplevel*>(data)->Configured = true;
    },
};

const xdg_toplevel_listener ToplevelListener = {
    .configure = [](void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {},
    .close = [](void* data, xdg_toplevel*) { static_cast<TToplevel*>(data)->Close(); },
    .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

class TWaylandWindow : public TForm::TNative, public TToplevel {
public:
    // The compositor makes the window ready while the program copies the screen: nothing shows
    // before the first buffer, which is the copy.
    explicit TWaylandWindow(TForm& form) : TToplevel("Grelin"), Form(form) {
        BufferScale = Wl.Chosen->Scale;
        wl_surface_set_buffer_scale(Surface, BufferScale);
        xdg_toplevel_set_fullscreen(Toplevel, Wl.Chosen->Output);
        AskForConfigure();
    }

    void Show() override {
        WaitForConfigure();
        // The first buffer is the picture itself: nothing else is ever seen in the window.
        for (const TImage* image : Form.Images) {
            if (image->Visible && image->Picture) Repaint(*image, std::array{TRect{0, 0, image->Width, image->Height}});
        }
    }

    void HidePointer() override {
        Wl.PointerHidden = true;
        if (Wl.PointerSurface == Surface) wl_pointer_set_cursor(Wl.Pointer, Wl.PointerSerial, nullptr, 0, 0);
        wl_display_flush(Wl.Display);
    }

    void Repaint(const TImage& image, std::span<const TRect> parts) override {
        Present(image.Picture->Native->Pixels(), parts);
    }

    void Click(std::int32_t x, std::int32_t y) override { ClickForm(Form, x, y); }
    void Close() override { Form.Close(); }
    bool HidesPointer() const override { return true; }

private:
    TForm& Form;
};

class TWaylandBox : public TToplevel {
public:
    explicit TWaylandBox(const char* caption) : TToplevel(caption) {}
    void Click(std::int32_t x, std::int32_t y) override { Open = Open && !OnButton(Layout, x, y); }
    void Close() override { Open = false; }
    void Key(std::uint32_t key) override {
        Open = Open && key != KeyEnter && key != KeyPadEnter && key != KeyEscape && key != KeySpace;
    }
    TBoxLayout Layout{};
    bool Open = true;
};

}  // namespace

std::unique_ptr<TForm::TNative> NewWaylandWindow(TForm& form) { return std::make_unique<TWaylandWindow>(form); }

void ShowWaylandErrorBox(const std::string& caption, const std::string& text) {
    TWaylandBox box(caption.c_str());
    box.Layout = LayOutBox(text, Wl.Chosen->Width);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(box.Layout.Width) * box.Layout.Height);
    const TPixelLayer layer{pixels.data(), box.Layout.Width, box.Layout.Height, box.Layout.Width};
    DrawBox(layer, box.Layout, text);
    // A box keeps its size: the compositor shows it as a dialog, not tiled.
    xdg_toplevel_set_min_size(box.Toplevel, box.Layout.Width, box.Layout.Height);
    xdg_toplevel_set_max_size(box.Toplevel, box.Layout.Width, box.Layout.Height);
    box.AskForConfigure();
    box.WaitForConfigure();
    box.Present(layer, std::array{TRect{0, 0, layer.Width, layer.Height}});
    Wl.ModalBox = &box;
    while (box.Open) DispatchDefaultQueue(-1);
    Wl.ModalBox = nullptr;
}
