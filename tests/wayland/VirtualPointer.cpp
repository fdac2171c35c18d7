// A pointer for Wayland tests on a desktop that has none: moves and left clicks, one command a
// line on standard input, sent through the compositor's virtual pointer.
//
//   virtual_pointer WIDTH HEIGHT     (the desktop's layout, in logical pixels)
//   move X Y | click X Y | quit      (logical pixels of the layout)
//
// It answers "ready" once the pointer exists, and "ok" to each command once the compositor has
// handled it, so that a test can wait for the answer rather than for a time; anything else it
// cannot do is answered with a line starting "error".

#include <wayland-client.h>

#include "virtual-pointer-client-protocol.h"

#include <linux/input-event-codes.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>

namespace {

struct TGlobals {
    wl_seat* Seat = nullptr;
    zwlr_virtual_pointer_manager_v1* Manager = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* globals = static_cast<TGlobals*>(data);
    // The first seat: the compositor the tests start has only one.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->Seat == nullptr) {
        globals->Seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        globals->Manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener RegistryListener{OnGlobal, OnGlobalRemove};

std::uint32_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

void Answer(const std::string& line) {
    std::cout << line << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t width = 0, height = 0;
    if (argc != 3 || std::sscanf(argv[1], "%u", &width) != 1 || std::sscanf(argv[2], "%u", &height) != 1 || width == 0 ||
        height == 0) {
        std::cerr << "usage: virtual_pointer WIDTH HEIGHT (the layout's size in logical pixels)\n";
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::cerr << "virtual_pointer: cannot connect to the Wayland display\n";
        return 1;
    }
    TGlobals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, &globals);
    wl_display_roundtrip(display);
    if (globals.Seat == nullptr || globals.Manager == nullptr) {
        std::cerr << "virtual_pointer: the compositor offers no " << (globals.Seat == nullptr ? "seat" : "virtual pointer") << "\n";
        return 1;
    }
    // One pointer for the whole run: while it exists the seat has a pointer, and programs keep
    // theirs; a pointer made per command would take the seat's pointer away between commands.
    zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.Manager, globals.Seat);
    if (wl_display_roundtrip(display) < 0) {
        std::cerr << "virtual_pointer: the compositor refused the pointer\n";
        return 1;
    }
    Answer("ready");

    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string command;
        long x = -1, y = -1;
        words >> command;
        if (command == "quit") break;
        if (command != "move" && command != "click") {
            Answer("error: unknown command '" + line + "'");
            continue;
        }
        if (!(words >> x >> y) || x < 0 || y < 0 || x >= width || y >= height) {
            Answer("error: " + command + " needs X and Y inside " + std::to_string(width) + " x " + std::to_string(height));
            continue;
        }
        // With the layout's size as the extent, the fraction lands on that very pixel.
        zwlr_virtual_pointer_v1_motion_absolute(pointer, NowMs(), static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                                width, height);
        zwlr_virtual_pointer_v1_frame(pointer);
        if (command == "click") {
            zwlr_virtual_pointer_v1_button(pointer, NowMs(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
            zwlr_virtual_pointer_v1_frame(pointer);
            zwlr_virtual_pointer_v1_button(pointer, NowMs(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(pointer);
        }
        // The compositor handles requests in order, so once it answers the round trip it has
        // sent the motion and the buttons on to the program under the pointer.
        if (wl_display_roundtrip(display) < 0) {
            std::cerr << "virtual_pointer: the connection to the compositor broke\n";
            return 1;
        }
        Answer("ok");
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(globals.Manager);
    wl_seat_destroy(globals.Seat);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
