// The seat's input, handed to the program's surfaces, and the pointer that shows over them.

#include "platform/wayland/Input.h"

#include "platform/wayland/Connection.h"
#include "platform/linux/SessionDesktop.h"
#include "pointer-shape-client-protocol.h"

#include <gio/gio.h>
#include <wayland-cursor.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr std::uint32_t LeftButton = 0x110;  // BTN_LEFT of the kernel's input codes

struct {
    wl_seat* Seat = nullptr;
    wl_pointer* Pointer = nullptr;
    wp_cursor_shape_manager_v1* Shapes = nullptr;
    wp_cursor_shape_device_v1* PointerShape = nullptr;
    wl_keyboard* Keyboard = nullptr;
    wl_touch* Touch = nullptr;
    wl_surface* PointerSurface = nullptr;
    wl_surface* KeyboardSurface = nullptr;
    std::uint32_t PointerSerial = 0;
    double PointerX = 0, PointerY = 0;
    // The finger a tap is followed by, the first on the screen: further ones are no click.
    std::optional<std::int32_t> TouchId;
    wl_surface* TouchSurface = nullptr;
    double TouchX = 0, TouchY = 0;
    // The compositor's timestamp of the latest motion, button or key event; enter and leave carry
    // no time and do not change it.
    std::uint32_t LastInputTime = 0;
    std::uint32_t LastSerial = 0;
    // Once HidePointer has set it, it stays set.
    bool PointerHidden = false;
    bool CopyHoldsPointer = false;
    // While this is set, Target drops presses, clicks and keys meant for any other handler.
    TSurfaceHandler* ModalBox = nullptr;
} Seat;

// Where the compositor cannot draw its own arrow over the program's surfaces: the desktop's
// ordinary arrow, from the user's cursor theme (libwayland-cursor has one of its own where none is
// installed), one for each whole scale of the surfaces it shows over, loaded at its first use
// there. One that cannot be loaded has no image. They last as long as the program.
struct TArrow {
    // Set before the attempt to load, so a theme that failed is not tried again at each enter.
    bool Loaded = false;
    wl_cursor_theme* Theme = nullptr;
    wl_surface* Surface = nullptr;
    wl_cursor_image* Image = nullptr;
};
// Scales 1 to 8 use the entries 0 to 7 of the array.
constexpr std::int32_t LargestArrowScale = 8;
std::array<TArrow, LargestArrowScale> Arrows;

// The user data is the handler that HandleInputOf stored, so the cast holds only while nothing
// else uses that slot.
TSurfaceHandler* HandlerOf(wl_surface* surface) {
    return surface != nullptr ? static_cast<TSurfaceHandler*>(wl_surface_get_user_data(surface)) : nullptr;
}

// The handler that may receive input on this surface: null without a surface or handler, and null
// while a modal box is open and the surface is not the box's.
TSurfaceHandler* Target(wl_surface* surface) {
    TSurfaceHandler* handler = HandlerOf(surface);
    return Seat.ModalBox != nullptr && handler != Seat.ModalBox ? nullptr : handler;
}

// The cursor theme and size the desktop draws its own pointer with: those the session hands its
// programs, else GNOME's own settings on GNOME (whose compositor reads them there, and hands no
// program its theme), else libwayland-cursor's default theme at 24 pixels.
std::pair<std::string, int> DesktopCursorTheme() {
    std::string theme = std::getenv("XCURSOR_THEME") != nullptr ? std::getenv("XCURSOR_THEME") : "";
    const char* sizeText = std::getenv("XCURSOR_SIZE");
    // Text that is no number gives 0, which counts as no size at all.
    int size = sizeText != nullptr ? std::atoi(sizeText) : 0;
    // On GNOME both values must be there to skip the settings. With a size of 32 and no theme
    // name, the theme is read below and the 32 stays.
    if (!DesktopIs("GNOME") || (!theme.empty() && size > 0)) return {theme, size > 0 ? size : 24};
    constexpr const char* GnomeInterface = "org.gnome.desktop.interface";
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    // Looked up first, because g_settings_new ends the program when the schema is not installed,
    // and so does reading a key the schema lacks.
    GSettingsSchema* schema = schemas != nullptr ? g_settings_schema_source_lookup(schemas, GnomeInterface, TRUE) : nullptr;
    if (schema != nullptr && g_settings_schema_has_key(schema, "cursor-theme") && g_settings_schema_has_key(schema, "cursor-size")) {
        GSettings* settings = g_settings_new(GnomeInterface);
        gchar* gnomeTheme = g_settings_get_string(settings, "cursor-theme");
        if (theme.empty()) theme = gnomeTheme;
        if (size <= 0) size = g_settings_get_int(settings, "cursor-size");
        g_free(gnomeTheme);
        g_object_unref(settings);
    }
    if (schema != nullptr) g_settings_schema_unref(schema);
    return {theme, size > 0 ? size : 24};
}

// The scale must lie between 1 and 8, which the caller's clamp ensures. The result may have a null
// Image, so that has to be checked before its surface is used.
const TArrow& ArrowAt(std::int32_t scale) {
    TArrow& arrow = Arrows[static_cast<std::size_t>(scale - 1)];
    if (arrow.Loaded) return arrow;
    arrow.Loaded = true;
    const auto [theme, size] = DesktopCursorTheme();
    // The size is in logical pixels, so 24 at scale 2 asks for images of 48 pixels. A null name
    // selects the library's default theme.
    arrow.Theme = wl_cursor_theme_load(theme.empty() ? nullptr : theme.c_str(), size * scale, Wl.Shm);
    if (arrow.Theme == nullptr) return arrow;
    wl_cursor* cursor = wl_cursor_theme_get_cursor(arrow.Theme, "default");
    // Older cursor themes know the ordinary arrow only by this name.
    if (cursor == nullptr) cursor = wl_cursor_theme_get_cursor(arrow.Theme, "left_ptr");
    if (cursor == nullptr || cursor->image_count == 0) return arrow;
    // Just the first image is used, so an animated cursor stands still. The image and its buffer
    // belong to the theme, which is why the theme is kept.
    arrow.Image = cursor->images[0];
    arrow.Surface = wl_compositor_create_surface(Wl.Compositor);
    // Tells the compositor that the buffer is denser than the surface: 48 pixels at scale 2 show
    // as 24 logical ones.
    wl_surface_set_buffer_scale(arrow.Surface, scale);
    wl_surface_attach(arrow.Surface, wl_cursor_image_get_buffer(arrow.Image), 0, 0);
    wl_surface_damage(arrow.Surface, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(arrow.Surface);
    return arrow;
}

// Every surface says what pointer shows over it: a compositor keeps the last one it was told
// (sway, KWin), or none at all (mutter). Over the main window there is exactly one pointer:
// the live arrow while the copy has none, none once the copy holds a frozen one or the show
// has begun.
void SetPointerImage() {
    // HandlerOf and not Target, so that a surface shut out by a modal box still gets its pointer
    // image.
    const TSurfaceHandler* handler = HandlerOf(Seat.PointerSurface);
    if (handler == nullptr) return;
    if (handler->HidesPointer() && (Seat.PointerHidden || Seat.CopyHoldsPointer)) {
        wl_pointer_set_cursor(Seat.Pointer, Seat.PointerSerial, nullptr, 0, 0);
    } else if (Seat.Shapes != nullptr) {
        // Made once for each pointer object and destroyed with it when the seat loses its pointer.
        if (Seat.PointerShape == nullptr) Seat.PointerShape = wp_cursor_shape_manager_v1_get_pointer(Seat.Shapes, Seat.Pointer);
        wp_cursor_shape_device_v1_set_shape(Seat.PointerShape, Seat.PointerSerial, WP_CURSOR_SHAPE_DEVICE_V1_SHAPE_DEFAULT);
    } else {
        // The theme's arrows come at whole scales: the next one up, which the compositor shrinks.
        const auto scale = std::clamp(static_cast<std::int32_t>(std::ceil(handler->Scale() - 0.01)), 1, LargestArrowScale);
        const TArrow& arrow = ArrowAt(scale);
        if (arrow.Image == nullptr) return;
        // The hotspot is in image pixels but the request takes logical ones: 10 at scale 2 becomes
        // 5.
        wl_pointer_set_cursor(Seat.Pointer, Seat.PointerSerial, arrow.Surface, static_cast<std::int32_t>(arrow.Image->hotspot_x) / scale,
                              static_cast<std::int32_t>(arrow.Image->hotspot_y) / scale);
    }
}

// Button events carry no position or surface, so those of the last enter and motion are used. The
// empty entries are needed because libwayland aborts on an event whose handler is null.
const wl_pointer_listener PointerListener = {
    .enter = [](void*, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
        Seat.PointerSurface = surface;
        Seat.PointerSerial = serial;
        Seat.LastSerial = serial;
        Seat.PointerX = wl_fixed_to_double(x);
        Seat.PointerY = wl_fixed_to_double(y);
        // Comes last, since it reads the surface and serial just stored.
        SetPointerImage();
    },
    .leave = [](void*, wl_pointer*, std::uint32_t serial, wl_surface*) {
        Seat.PointerSurface = nullptr;
        Seat.LastSerial = serial;
    },
    .motion = [](void*, wl_pointer*, std::uint32_t time, wl_fixed_t x, wl_fixed_t y) {
        Seat.LastInputTime = time;
        Seat.PointerX = wl_fixed_to_double(x);
        Seat.PointerY = wl_fixed_to_double(y);
    },
    .button = [](void*, wl_pointer*, std::uint32_t serial, std::uint32_t time, std::uint32_t button, std::uint32_t state) {
        // Time and serial are recorded before the filter below, so other buttons and blocked
        // surfaces count as input too.
        Seat.LastInputTime = time;
        Seat.LastSerial = serial;
        TSurfaceHandler* handler = Target(Seat.PointerSurface);
        if (button != LeftButton || handler == nullptr) return;
        // From logical to physical pixels, cut to whole ones: 100.5 at scale 1.5 is 150.75 and
        // becomes 150.
        const auto x = static_cast<std::int32_t>(Seat.PointerX * handler->Scale());
        const auto y = static_cast<std::int32_t>(Seat.PointerY * handler->Scale());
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

// A tap does what a click does: the finger's touch is the press, and its lift the click, at the
// finger's last place (a lift tells none).
const wl_touch_listener TouchListener = {
    .down = [](void*, wl_touch*, std::uint32_t serial, std::uint32_t time, wl_surface* surface, std::int32_t id, wl_fixed_t x,
               wl_fixed_t y) {
        Seat.LastInputTime = time;
        Seat.LastSerial = serial;
        if (Seat.TouchId) return;
        Seat.TouchId = id;
        Seat.TouchSurface = surface;
        Seat.TouchX = wl_fixed_to_double(x);
        Seat.TouchY = wl_fixed_to_double(y);
        if (TSurfaceHandler* handler = Target(surface)) {
            handler->Press(static_cast<std::int32_t>(Seat.TouchX * handler->Scale()), static_cast<std::int32_t>(Seat.TouchY * handler->Scale()));
        }
    },
    .up = [](void*, wl_touch*, std::uint32_t serial, std::uint32_t time, std::int32_t id) {
        Seat.LastInputTime = time;
        Seat.LastSerial = serial;
        if (Seat.TouchId != id) return;
        Seat.TouchId.reset();
        if (TSurfaceHandler* handler = Target(std::exchange(Seat.TouchSurface, nullptr))) {
            handler->Click(static_cast<std::int32_t>(Seat.TouchX * handler->Scale()), static_cast<std::int32_t>(Seat.TouchY * handler->Scale()));
        }
    },
    .motion = [](void*, wl_touch*, std::uint32_t time, std::int32_t id, wl_fixed_t x, wl_fixed_t y) {
        Seat.LastInputTime = time;
        if (Seat.TouchId != id) return;
        Seat.TouchX = wl_fixed_to_double(x);
        Seat.TouchY = wl_fixed_to_double(y);
    },
    .frame = [](void*, wl_touch*) {},
    // A touch the compositor took for a gesture of its own is no tap.
    .cancel = [](void*, wl_touch*) {
        Seat.TouchId.reset();
        Seat.TouchSurface = nullptr;
    },
    .shape = [](void*, wl_touch*, std::int32_t, wl_fixed_t, wl_fixed_t) {},
    .orientation = [](void*, wl_touch*, std::int32_t, wl_fixed_t) {},
};

// Handlers get the raw key code, so the keymap is not read; its descriptor belongs to the program
// and must still be closed.
const wl_keyboard_listener KeyboardListener = {
    .keymap = [](void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) { close(fd); },
    .enter = [](void*, wl_keyboard*, std::uint32_t serial, wl_surface* surface, wl_array*) {
        Seat.KeyboardSurface = surface;
        Seat.LastSerial = serial;
    },
    .leave = [](void*, wl_keyboard*, std::uint32_t serial, wl_surface*) {
        Seat.KeyboardSurface = nullptr;
        Seat.LastSerial = serial;
    },
    .key = [](void*, wl_keyboard*, std::uint32_t serial, std::uint32_t time, std::uint32_t key, std::uint32_t state) {
        Seat.LastInputTime = time;
        Seat.LastSerial = serial;
        // A release updates the time and serial but reaches no handler.
        if (state != WL_KEYBOARD_KEY_STATE_PRESSED) return;
        if (TSurfaceHandler* handler = Target(Seat.KeyboardSurface)) handler->Key(key);
    },
    .modifiers = [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    .repeat_info = [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

const wl_seat_listener SeatListener = {
    .capabilities = [](void*, wl_seat* seat, std::uint32_t capabilities) {
        const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
        const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
        const bool touch = (capabilities & WL_SEAT_CAPABILITY_TOUCH) != 0;
        if (pointer && Seat.Pointer == nullptr) {
            Seat.Pointer = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(Seat.Pointer, &PointerListener, nullptr);
        } else if (!pointer && Seat.Pointer != nullptr) {
            if (Seat.PointerShape != nullptr) wp_cursor_shape_device_v1_destroy(Seat.PointerShape);
            Seat.PointerShape = nullptr;
            wl_pointer_destroy(Seat.Pointer);
            Seat.Pointer = nullptr;
            Seat.PointerSurface = nullptr;
        }
        if (touch && Seat.Touch == nullptr) {
            Seat.Touch = wl_seat_get_touch(seat);
            wl_touch_add_listener(Seat.Touch, &TouchListener, nullptr);
        } else if (!touch && Seat.Touch != nullptr) {
            wl_touch_destroy(Seat.Touch);
            Seat.Touch = nullptr;
            Seat.TouchId.reset();
            Seat.TouchSurface = nullptr;
        }
        if (keyboard && Seat.Keyboard == nullptr) {
            Seat.Keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(Seat.Keyboard, &KeyboardListener, nullptr);
        } else if (!keyboard && Seat.Keyboard != nullptr) {
            wl_keyboard_destroy(Seat.Keyboard);
            Seat.Keyboard = nullptr;
        }
    },
    .name = [](void*, wl_seat*, const char*) {},
};

}  // namespace

// True also for a further seat or shape manager that is ignored, so that it is offered to no other
// taker.
bool TakeInputGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    if (std::string(interface) == wp_cursor_shape_manager_v1_interface.name) {
        if (Seat.Shapes == nullptr) Seat.Shapes = Bind<wp_cursor_shape_manager_v1>(registry, name, wp_cursor_shape_manager_v1_interface, version, 1);
        return true;
    }
    if (std::string(interface) != wl_seat_interface.name) return false;
    // The program follows one seat, the first.
    if (Seat.Seat == nullptr) {
        // Version 5 at most: an offer of 9 binds 5, an offer of 3 binds 3. The capabilities arrive
        // with a later dispatch of the default queue.
        Seat.Seat = Bind<wl_seat>(registry, name, wl_seat_interface, version, 5);
        wl_seat_add_listener(Seat.Seat, &SeatListener, nullptr);
    }
    return true;
}

void HandleInputOf(wl_surface* surface, TSurfaceHandler* handler) { wl_surface_set_user_data(surface, handler); }

void ForgetSurface(wl_surface* surface) {
    if (Seat.PointerSurface == surface) Seat.PointerSurface = nullptr;
    if (Seat.KeyboardSurface == surface) Seat.KeyboardSurface = nullptr;
    if (Seat.TouchSurface == surface) Seat.TouchSurface = nullptr;
}

// The box is not owned; null must be set before it is destroyed, which also lets input reach the
// other surfaces again.
void SetModalBox(TSurfaceHandler* box) { Seat.ModalBox = box; }

// Acts at once if the pointer is over a surface that hides it; otherwise the flag takes effect at
// the next enter. The flush sends the request without waiting for the next read of events.
void HidePointer() {
    Seat.PointerHidden = true;
    const TSurfaceHandler* handler = HandlerOf(Seat.PointerSurface);
    if (handler != nullptr && handler->HidesPointer()) wl_pointer_set_cursor(Seat.Pointer, Seat.PointerSerial, nullptr, 0, 0);
    wl_display_flush(Wl.Display);
}

// Only records the flag; the pointer image follows it at the next enter.
void SetCopyHoldsPointer(bool holds) { Seat.CopyHoldsPointer = holds; }

std::uint32_t LastInputTime() { return Seat.LastInputTime; }

// Null where the compositor has offered no seat.
wl_seat* InputSeat() { return Seat.Seat; }
std::uint32_t LastInputSerial() { return Seat.LastSerial; }
