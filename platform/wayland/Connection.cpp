// The Wayland desktop: the connection, its globals, the input, and the event loop.

#include "platform/wayland/Connection.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

TWayland Wl;

namespace {

constexpr std::uint32_t LeftButton = 0x110;  // BTN_LEFT of the kernel's input codes

// Without its display the program can do nothing more: say why on one line and end. A
// compositor that found fault with a request names it, the object and its own code for it.
[[noreturn]] void ConnectionLost() {
    const int error = wl_display_get_error(Wl.Display);
    if (error == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        const std::uint32_t code = wl_display_get_protocol_error(Wl.Display, &interface, &id);
        std::fprintf(stderr, "grelin: the Wayland compositor ended the connection: protocol error %u on %s@%u\n", code,
                     interface != nullptr ? interface->name : "an unknown object", id);
    } else {
        std::fprintf(stderr, "grelin: lost the connection to the Wayland display: %s\n", std::strerror(error != 0 ? error : errno));
    }
    _exit(1);
}

// --- Outputs

const wl_output_listener OutputListener = {
    .geometry = [](void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t, const char*,
                   const char*, std::int32_t transform) {
        auto* output = static_cast<TOutput*>(data);
        // wlroots compositors place every output at 0,0 here: the description's place is the one.
        if (output->Description == nullptr) output->X = x, output->Y = y;
        output->Transform = transform;
    },
    .mode = [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
        if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
        auto* output = static_cast<TOutput*>(data);
        output->ModeWidth = width;
        output->ModeHeight = height;
    },
    .done = [](void* data, wl_output*) {
        // An output turned a quarter shows its mode on its side.
        auto* output = static_cast<TOutput*>(data);
        const bool turned = (output->Transform & WL_OUTPUT_TRANSFORM_90) != 0;
        output->Width = turned ? output->ModeHeight : output->ModeWidth;
        output->Height = turned ? output->ModeWidth : output->ModeHeight;
    },
    .scale = [](void* data, wl_output*, std::int32_t factor) { static_cast<TOutput*>(data)->Scale = std::max(factor, 1); },
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener DescriptionListener = {
    .logical_position = [](void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
        auto* output = static_cast<TOutput*>(data);
        output->X = x;
        output->Y = y;
    },
    .logical_size = [](void*, zxdg_output_v1*, std::int32_t, std::int32_t) {},
    .done = [](void*, zxdg_output_v1*) {},
    .name = [](void* data, zxdg_output_v1*, const char* name) { static_cast<TOutput*>(data)->Name = name; },
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

// KWin lists the outputs' names in the user's order, the primary one first, at once and again
// at each change; the list in force is the one ended by the latest done.
struct {
    kde_output_order_v1* Order = nullptr;
    std::string Primary;
    bool Done = false;
} Kde;

const kde_output_order_v1_listener OutputOrderListener = {
    .output = [](void*, kde_output_order_v1*, const char* name) {
        if (Kde.Done) Kde.Primary.clear(), Kde.Done = false;
        if (Kde.Primary.empty()) Kde.Primary = name;
    },
    .done = [](void*, kde_output_order_v1*) { Kde.Done = true; },
};

// The desktop's primary output where it names one, else the one at the layout's origin, else the
// first. GNOME's compositor, known by its shell extension, names it when asked, and KWin by its
// output order; wlroots compositors have no primary output. A failed question leaves the origin
// rule.
TOutput* ChooseOutput() {
    std::string primary;
    if (Wl.GtkShell != nullptr) {
        primary = GnomePrimaryConnector();
    } else if (Kde.Done) {
        primary = Kde.Primary;
    }
    const auto named = std::ranges::find_if(Wl.Outputs, [&](const auto& o) { return !primary.empty() && o->Name == primary; });
    if (named != Wl.Outputs.end()) return named->get();
    const auto origin = std::ranges::find_if(Wl.Outputs, [](const auto& o) { return o->X == 0 && o->Y == 0; });
    return (origin != Wl.Outputs.end() ? *origin : Wl.Outputs.front()).get();
}

// --- Input

TSurfaceHandler* Target(wl_surface* surface) {
    TSurfaceHandler* handler = HandlerOf(surface);
    return Wl.ModalBox != nullptr && handler != Wl.ModalBox ? nullptr : handler;
}

bool LoadArrow() {
    auto& arrow = Wl.Arrow;
    if (arrow.Image != nullptr) return true;
    const char* theme = std::getenv("XCURSOR_THEME");
    const char* sizeText = std::getenv("XCURSOR_SIZE");
    const int size = sizeText != nullptr && std::atoi(sizeText) > 0 ? std::atoi(sizeText) : 24;
    arrow.Scale = Wl.Chosen->Scale;
    arrow.Theme = wl_cursor_theme_load(theme, size * arrow.Scale, Wl.Shm);
    if (arrow.Theme == nullptr) return false;
    wl_cursor* cursor = wl_cursor_theme_get_cursor(arrow.Theme, "default");
    if (cursor == nullptr) cursor = wl_cursor_theme_get_cursor(arrow.Theme, "left_ptr");
    if (cursor == nullptr || cursor->image_count == 0) return false;
    arrow.Image = cursor->images[0];
    arrow.Surface = wl_compositor_create_surface(Wl.Compositor);
    wl_surface_set_buffer_scale(arrow.Surface, arrow.Scale);
    wl_surface_attach(arrow.Surface, wl_cursor_image_get_buffer(arrow.Image), 0, 0);
    wl_surface_damage(arrow.Surface, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(arrow.Surface);
    return true;
}

// Every surface says what pointer shows over it: a compositor keeps the last one it was told
// (sway, KWin), or none at all (mutter). Over the main window there is exactly one pointer:
// the live arrow while the copy has none, none once the copy holds a frozen one or the show
// has begun.
void SetPointerImage() {
    const TSurfaceHandler* handler = HandlerOf(Wl.PointerSurface);
    if (handler == nullptr) return;
    if (handler->HidesPointer() && (Wl.PointerHidden || Wl.CopyHoldsPointer)) {
        wl_pointer_set_cursor(Wl.Pointer, Wl.PointerSerial, nullptr, 0, 0);
    } else if (LoadArrow()) {
        wl_pointer_set_cursor(Wl.Pointer, Wl.PointerSerial, Wl.Arrow.Surface,
                              static_cast<std::int32_t>(Wl.Arrow.Image->hotspot_x) / Wl.Arrow.Scale,
                              static_cast<std::int32_t>(Wl.Arrow.Image->hotspot_y) / Wl.Arrow.Scale);
    }
}

const wl_pointer_listener PointerListener = {
    .enter = [](void*, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
        Wl.PointerSurface = surface;
        Wl.PointerSerial = serial;
        Wl.PointerX = wl_fixed_to_double(x);
        Wl.PointerY = wl_fixed_to_double(y);
        SetPointerImage();
    },
    .leave = [](void*, wl_pointer*, std::uint32_t, wl_surface*) { Wl.PointerSurface = nullptr; },
    .motion = [](void*, wl_pointer*, std::uint32_t time, wl_fixed_t x, wl_fixed_t y) {
        Wl.LastInputTime = time;
        Wl.PointerX = wl_fixed_to_double(x);
        Wl.PointerY = wl_fixed_to_double(y);
    },
    .button = [](void*, wl_pointer*, std::uint32_t, std::uint32_t time, std::uint32_t button, std::uint32_t state) {
        Wl.LastInputTime = time;
        TSurfaceHandler* handler = Target(Wl.PointerSurface);
        if (button != LeftButton || handler == nullptr) return;
        const auto x = static_cast<std::int32_t>(Wl.PointerX * handler->Scale()), y = static_cast<std::int32_t>(Wl.PointerY * handler->Scale());
        if (state == WL_POINTER_BUTTON_STATE_PRESSED) {
            handler->Press(x, y);
        } else {
            handler->Click(x, y);
        }
    },
    .axis = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    .frame = [](void*, wl_pointer*) {},
    .axis_source = [](void*, wl_pointer*, std::uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    .axis_discrete = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
    .axis_value120 = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
};

const wl_keyboard_listener KeyboardListener = {
    .keymap = [](void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) { close(fd); },
    .enter = [](void*, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*) { Wl.KeyboardSurface = surface; },
    .leave = [](void*, wl_keyboard*, std::uint32_t, wl_surface*) { Wl.KeyboardSurface = nullptr; },
    .key = [](void*, wl_keyboard*, std::uint32_t, std::uint32_t time, std::uint32_t key, std::uint32_t state) {
        Wl.LastInputTime = time;
        if (state != WL_KEYBOARD_KEY_STATE_PRESSED) return;
        if (TSurfaceHandler* handler = Target(Wl.KeyboardSurface)) handler->Key(key);
    },
    .modifiers = [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    .repeat_info = [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

const wl_seat_listener SeatListener = {
    .capabilities = [](void*, wl_seat* seat, std::uint32_t capabilities) {
        const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
        const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
        if (pointer && Wl.Pointer == nullptr) {
            Wl.Pointer = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(Wl.Pointer, &PointerListener, nullptr);
        } else if (!pointer && Wl.Pointer != nullptr) {
            wl_pointer_destroy(Wl.Pointer);
            Wl.Pointer = nullptr;
            Wl.PointerSurface = nullptr;
        }
        if (keyboard && Wl.Keyboard == nullptr) {
            Wl.Keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(Wl.Keyboard, &KeyboardListener, nullptr);
        } else if (!keyboard && Wl.Keyboard != nullptr) {
            wl_keyboard_destroy(Wl.Keyboard);
            Wl.Keyboard = nullptr;
        }
    },
    .name = [](void*, wl_seat*, const char*) {},
};

const xdg_wm_base_listener WmBaseListener = {
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

// --- Globals

template <class T>
T* Bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface, std::uint32_t offered, std::uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

const wl_registry_listener RegistryListener = {
    .global = [](void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
        const std::string kind = interface;
        if (kind == wl_compositor_interface.name) {
            Wl.Compositor = Bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
        } else if (kind == wl_shm_interface.name) {
            Wl.Shm = Bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
        } else if (kind == xdg_wm_base_interface.name) {
            Wl.WmBase = Bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, 1);
            xdg_wm_base_add_listener(Wl.WmBase, &WmBaseListener, nullptr);
        } else if (kind == wl_seat_interface.name && Wl.Seat == nullptr) {
            Wl.Seat = Bind<wl_seat>(registry, name, &wl_seat_interface, version, 5);
            wl_seat_add_listener(Wl.Seat, &SeatListener, nullptr);
        } else if (kind == gtk_shell1_interface.name) {
            Wl.GtkShell = Bind<gtk_shell1>(registry, name, &gtk_shell1_interface, version, 1);
        } else if (kind == kde_output_order_v1_interface.name) {
            Kde.Order = Bind<kde_output_order_v1>(registry, name, &kde_output_order_v1_interface, version, 1);
            kde_output_order_v1_add_listener(Kde.Order, &OutputOrderListener, nullptr);
        } else if (kind == zwlr_screencopy_manager_v1_interface.name) {
            Wl.ScreenCopy = Bind<zwlr_screencopy_manager_v1>(registry, name, &zwlr_screencopy_manager_v1_interface, version, 3);
        } else if (kind == zxdg_output_manager_v1_interface.name) {
            Wl.OutputDescriptions = Bind<zxdg_output_manager_v1>(registry, name, &zxdg_output_manager_v1_interface, version, 3);
        } else if (kind == wl_output_interface.name) {
            auto output = std::make_unique<TOutput>();
            output->Output = Bind<wl_output>(registry, name, &wl_output_interface, version, 2);
            wl_output_add_listener(output->Output, &OutputListener, output.get());
            Wl.Outputs.push_back(std::move(output));
        }
    },
    // An output that goes away, the chosen one too, leaves the show going: the compositor moves
    // the fullscreen window to an output that remains, and the program keeps the size it copied.
    // Its record stays, so that nothing the program holds points at a freed one.
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

// --- The desktop

// Sends what is queued and reads what arrives within that time, once the caller has prepared
// the read for one of the queues.
void ReadPreparedEvents(int milliseconds) {
    if (wl_display_flush(Wl.Display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(Wl.Display);
        ConnectionLost();
    }
    pollfd connection{wl_display_get_fd(Wl.Display), POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&connection, 1, milliseconds);
    } while (ready < 0 && errno == EINTR);
    if (ready > 0) {
        if (wl_display_read_events(Wl.Display) < 0) ConnectionLost();
    } else {
        wl_display_cancel_read(Wl.Display);
    }
}

void ReadEvents(int milliseconds) {
    while (wl_display_prepare_read(Wl.Display) != 0) {
        if (wl_display_dispatch_pending(Wl.Display) < 0) ConnectionLost();
    }
    ReadPreparedEvents(milliseconds);
}

class TWaylandDesktop : public TDesktop {
public:
    bool HandleEvent() override { return DispatchDefaultQueue(0); }

    void WaitEvent(std::uint32_t milliseconds) override {
        ReadEvents(PollTimeout(milliseconds));
    }

    void ShowErrorBox(const std::string& caption, const std::string& text) override { ShowWaylandErrorBox(caption, text); }
    std::int32_t ScreenWidth() const override { return Wl.Chosen->Width; }
    std::int32_t ScreenHeight() const override { return Wl.Chosen->Height; }

    std::unique_ptr<TCanvas::TNative> NewPicture(std::int32_t width, std::int32_t height) override {
        return std::make_unique<TWaylandPicture>(width, height);
    }
    std::unique_ptr<TForm::TNative> NewWindow(TForm& form) override { return NewWaylandWindow(form); }
    std::unique_ptr<TScreenCanvas::TNative> NewScreenCopy() override { return NewWaylandScreenCopy(); }
};

}  // namespace

bool DispatchDefaultQueue(int milliseconds) {
    int handled = wl_display_dispatch_pending(Wl.Display);
    if (handled == 0) {
        ReadEvents(milliseconds);
        handled = wl_display_dispatch_pending(Wl.Display);
    }
    if (handled < 0) ConnectionLost();
    return handled > 0;
}

void RoundTrip() {
    if (wl_display_roundtrip_queue(Wl.Display, Wl.Private) < 0) ConnectionLost();
}

bool DispatchPrivateQueueUntil(const std::function<bool()>& done, const TDeadline& deadline) {
    for (;;) {
        if (wl_display_dispatch_queue_pending(Wl.Display, Wl.Private) < 0) ConnectionLost();
        if (done()) return true;
        if (deadline.Passed()) return false;
        if (wl_display_prepare_read_queue(Wl.Display, Wl.Private) == 0) ReadPreparedEvents(PollTimeout(deadline.Left()));
    }
}

TSurfaceHandler* HandlerOf(wl_surface* surface) {
    return surface != nullptr ? static_cast<TSurfaceHandler*>(wl_surface_get_user_data(surface)) : nullptr;
}

TOpenedDesktop OpenWaylandDesktop() {
    Wl.Display = wl_display_connect(nullptr);
    if (Wl.Display == nullptr) return {};
    Wl.Private = wl_display_create_queue(Wl.Display);
    wl_registry* registry = wl_display_get_registry(Wl.Display);
    wl_registry_add_listener(registry, &RegistryListener, nullptr);
    // The globals, then, in one more round trip, what they tell of themselves (KWin's output
    // order among it) and the outputs' descriptions.
    if (wl_display_roundtrip(Wl.Display) < 0) ConnectionLost();
    if (Wl.OutputDescriptions != nullptr) {
        for (const auto& output : Wl.Outputs) {
            output->Description = zxdg_output_manager_v1_get_xdg_output(Wl.OutputDescriptions, output->Output);
            zxdg_output_v1_add_listener(output->Description, &DescriptionListener, output.get());
        }
    }
    if (wl_display_roundtrip(Wl.Display) < 0) ConnectionLost();
    std::string missing;
    if (Wl.Compositor == nullptr) missing += " wl_compositor";
    if (Wl.Shm == nullptr) missing += " wl_shm";
    if (Wl.WmBase == nullptr) missing += " xdg_wm_base";
    if (Wl.Outputs.empty()) missing += " wl_output";
    if (!missing.empty()) return {nullptr, "the Wayland compositor lacks" + missing};
    Wl.Chosen = ChooseOutput();
    if (Kde.Order != nullptr) kde_output_order_v1_destroy(Kde.Order);
    if (Wl.Chosen->Width <= 0 || Wl.Chosen->Height <= 0) return {nullptr, "the Wayland output has no mode"};
    return {std::make_unique<TWaylandDesktop>(), ""};
}
