// Input for Wayland tests on a desktop that has no devices of its own: pointer moves and left
// clicks, and on KWin keys, one command a line on standard input. wlroots compositors take them
// through their virtual pointer; KWin through its fake input, which it offers only to a program
// that a .desktop file of the session names with that interface.
//
//   virtual_input WIDTH HEIGHT           (the desktop's layout, in logical pixels)
//   move X Y | click X Y                 (logical pixels of the layout)
//   keys NAME...                         (pressed together, then let go: Alt_L F4; KWin only)
//   tap X Y                              (one finger down and up there; KWin only)
//   quit
//
// It answers "ready" once the devices exist, and "ok" to each command once the compositor has
// handled it, so that a test can wait for the answer rather than for a time; anything else it
// cannot do is answered with a line starting "error".
//
// Where the compositor lists its windows to clients (phoc, which has no other way to ask), it
// also lists and closes windows, each time as a run of its own that makes no pointer: a pointer
// shows from the moment it exists.
//
//   virtual_input windows                (prints one line of JSON: app_id, title, fullscreen, focus)
//   virtual_input close APP_ID           (the close request, as the window's close button sends it)

#include <wayland-client.h>

#include "fake-input-client-protocol.h"
#include "virtual-pointer-client-protocol.h"
#include "window-list-client-protocol.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The version that brought absolute motion and keys.
constexpr std::uint32_t FakeInputKeysVersion = 4;

struct TGlobals {
    wl_seat* Seat = nullptr;
    zwlr_virtual_pointer_manager_v1* PointerManager = nullptr;
    org_kde_kwin_fake_input* FakeInput = nullptr;
    zwlr_foreign_toplevel_manager_v1* WindowList = nullptr;
    // Only a run for the windows binds their list: unread, its windows would pile up.
    bool ForWindows = false;
};

// The version that brought the fullscreen state.
constexpr std::uint32_t WindowListFullscreenVersion = 2;

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto* globals = static_cast<TGlobals*>(data);
    // The first seat: the compositors the tests start have only one.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->Seat == nullptr) {
        globals->Seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        globals->PointerManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    } else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= FakeInputKeysVersion) {
        globals->FakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, FakeInputKeysVersion));
    } else if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 && globals->ForWindows &&
               version >= WindowListFullscreenVersion) {
        globals->WindowList = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, WindowListFullscreenVersion));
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

const std::map<std::string, std::uint32_t> KeyCodes = {
    {"Alt_L", KEY_LEFTALT}, {"F4", KEY_F4}, {"Return", KEY_ENTER}, {"Escape", KEY_ESC}};

// One pointer for the whole run: while it exists the seat has a pointer, and programs keep
// theirs; a pointer made per command would take the seat's pointer away between commands.
class TInput {
public:
    TInput(const TGlobals& globals, std::uint32_t width, std::uint32_t height)
        : FakeInput(globals.FakeInput), Width(width), Height(height) {
        if (FakeInput != nullptr) {
            org_kde_kwin_fake_input_authenticate(FakeInput, "Grelin tests", "moves the pointer and presses keys for a test");
        } else {
            Pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.PointerManager, globals.Seat);
        }
    }

    void Move(std::uint32_t x, std::uint32_t y) {
        if (FakeInput != nullptr) {
            org_kde_kwin_fake_input_pointer_motion_absolute(FakeInput, wl_fixed_from_int(static_cast<int>(x)),
                                                            wl_fixed_from_int(static_cast<int>(y)));
            return;
        }
        // With the layout's size as the extent, the fraction lands on that very pixel.
        zwlr_virtual_pointer_v1_motion_absolute(Pointer, NowMs(), x, y, Width, Height);
        zwlr_virtual_pointer_v1_frame(Pointer);
    }

    void LeftButton(bool pressed) {
        const auto state = pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED;
        if (FakeInput != nullptr) {
            org_kde_kwin_fake_input_button(FakeInput, BTN_LEFT, state);
            return;
        }
        zwlr_virtual_pointer_v1_button(Pointer, NowMs(), BTN_LEFT, state);
        zwlr_virtual_pointer_v1_frame(Pointer);
    }

    bool HasKeys() const { return FakeInput != nullptr; }

    void Tap(std::uint32_t x, std::uint32_t y) {
        org_kde_kwin_fake_input_touch_down(FakeInput, 0, wl_fixed_from_int(static_cast<int>(x)), wl_fixed_from_int(static_cast<int>(y)));
        org_kde_kwin_fake_input_touch_frame(FakeInput);
        org_kde_kwin_fake_input_touch_up(FakeInput, 0);
        org_kde_kwin_fake_input_touch_frame(FakeInput);
    }

    void Key(std::uint32_t code, bool pressed) {
        org_kde_kwin_fake_input_keyboard_key(FakeInput, code, pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    }

    ~TInput() {
        if (Pointer != nullptr) zwlr_virtual_pointer_v1_destroy(Pointer);
    }

private:
    org_kde_kwin_fake_input* FakeInput;
    zwlr_virtual_pointer_v1* Pointer = nullptr;
    std::uint32_t Width, Height;
};

// The windows as the compositor last described them; each description holds from its done event.
class TWindowList {
public:
    explicit TWindowList(zwlr_foreign_toplevel_manager_v1* list) {
        if (list != nullptr) zwlr_foreign_toplevel_manager_v1_add_listener(list, &ListListener, this);
    }

    ~TWindowList() {
        for (auto& [handle, window] : Windows) zwlr_foreign_toplevel_handle_v1_destroy(handle);
    }

    std::string Json() const {
        std::ostringstream json;
        json << std::boolalpha << '[';
        const char* separator = "";
        for (const auto& [handle, window] : Windows) {
            if (!window.Done) continue;
            json << separator << "{\"app_id\": " << Quoted(window.Shown.AppId) << ", \"title\": " << Quoted(window.Shown.Title)
                 << ", \"fullscreen\": " << window.Shown.Fullscreen << ", \"focus\": " << window.Shown.Focused << '}';
            separator = ", ";
        }
        json << ']';
        return json.str();
    }

    // False when no window has that app id.
    bool Close(const std::string& appId) const {
        for (const auto& [handle, window] : Windows) {
            if (window.Done && window.Shown.AppId == appId) {
                zwlr_foreign_toplevel_handle_v1_close(handle);
                return true;
            }
        }
        return false;
    }

private:
    struct TDescription {
        std::string AppId, Title;
        bool Fullscreen = false, Focused = false;
    };
    struct TWindow {
        TDescription Shown, Coming;
        bool Done = false;
    };

    std::map<zwlr_foreign_toplevel_handle_v1*, TWindow> Windows;

    static std::string Quoted(const std::string& text) {
        std::ostringstream quoted;
        quoted << '"';
        for (const unsigned char c : text) {
            if (c == '"' || c == '\\') {
                quoted << '\\' << c;
            } else if (c < 0x20) {
                quoted << "\\u" << std::hex << std::setw(4) << std::setfill('0') << int(c) << std::dec;
            } else {
                quoted << c;
            }
        }
        quoted << '"';
        return quoted.str();
    }

    static TWindow& Of(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
        return static_cast<TWindowList*>(data)->Windows.at(handle);
    }

    static constexpr zwlr_foreign_toplevel_handle_v1_listener WindowListener{
        .title = [](void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* title) { Of(data, handle).Coming.Title = title; },
        .app_id = [](void* data, zwlr_foreign_toplevel_handle_v1* handle,
                     const char* appId) { Of(data, handle).Coming.AppId = appId; },
        .output_enter = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
        .output_leave = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
        .state =
            [](void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states) {
                TDescription& coming = Of(data, handle).Coming;
                coming.Fullscreen = coming.Focused = false;
                const auto* state = static_cast<const std::uint32_t*>(states->data);
                for (std::size_t n = 0; n < states->size / sizeof *state; ++n) {
                    coming.Fullscreen |= state[n] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN;
                    coming.Focused |= state[n] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
                }
            },
        .done =
            [](void* data, zwlr_foreign_toplevel_handle_v1* handle) {
                TWindow& window = Of(data, handle);
                window.Shown = window.Coming;
                window.Done = true;
            },
        .closed =
            [](void* data, zwlr_foreign_toplevel_handle_v1* handle) {
                static_cast<TWindowList*>(data)->Windows.erase(handle);
                zwlr_foreign_toplevel_handle_v1_destroy(handle);
            },
        .parent = [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
    };

    static constexpr zwlr_foreign_toplevel_manager_v1_listener ListListener{
        .toplevel =
            [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
                static_cast<TWindowList*>(data)->Windows[handle];
                zwlr_foreign_toplevel_handle_v1_add_listener(handle, &WindowListener, data);
            },
        .finished = [](void*, zwlr_foreign_toplevel_manager_v1*) {},
    };

};

// The command's error, or "" once it has been sent.
std::string Send(TInput& input, const std::string& line, std::uint32_t width, std::uint32_t height) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "keys") {
        if (!input.HasKeys()) return "keys need KWin's fake input";
        std::vector<std::uint32_t> codes;
        for (std::string name; words >> name;) {
            const auto code = KeyCodes.find(name);
            if (code == KeyCodes.end()) return "unknown key '" + name + "'";
            codes.push_back(code->second);
        }
        if (codes.empty()) return "keys needs at least one key";
        for (const std::uint32_t code : codes) input.Key(code, true);
        std::for_each(codes.rbegin(), codes.rend(), [&](std::uint32_t code) { input.Key(code, false); });
        return "";
    }
    if (command != "move" && command != "click" && command != "tap") return "unknown command '" + line + "'";
    if (command == "tap" && !input.HasKeys()) return "taps need KWin's fake input";
    long x = -1, y = -1;
    if (!(words >> x >> y) || x < 0 || y < 0 || x >= width || y >= height) {
        return command + " needs X and Y inside " + std::to_string(width) + " x " + std::to_string(height);
    }
    if (command == "tap") {
        input.Tap(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        return "";
    }
    input.Move(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    if (command == "click") {
        input.LeftButton(true);
        input.LeftButton(false);
    }
    return "";
}

}  // namespace

// Every object goes before the connection, so that none is left behind.
void Disconnect(wl_display* display, wl_registry* registry, const TGlobals& globals) {
    if (globals.Seat != nullptr) wl_seat_destroy(globals.Seat);
    if (globals.PointerManager != nullptr) zwlr_virtual_pointer_manager_v1_destroy(globals.PointerManager);
    if (globals.FakeInput != nullptr) org_kde_kwin_fake_input_destroy(globals.FakeInput);
    if (globals.WindowList != nullptr) {
        zwlr_foreign_toplevel_manager_v1_stop(globals.WindowList);
        zwlr_foreign_toplevel_manager_v1_destroy(globals.WindowList);
    }
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
}

// The run that lists the windows, or sends one of them the close request.
int ListOrCloseWindows(wl_display* display, const TGlobals& globals, const std::vector<std::string>& arguments) {
    if (globals.WindowList == nullptr) {
        std::cerr << "virtual_input: the compositor lists no windows to clients\n";
        return 1;
    }
    TWindowList windows(globals.WindowList);
    // The first round trip brings every window, the second what each one is.
    if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0) {
        std::cerr << "virtual_input: the connection to the compositor broke\n";
        return 1;
    }
    if (arguments[0] == "windows") {
        Answer(windows.Json());
        return 0;
    }
    if (!windows.Close(arguments[1])) {
        std::cerr << "virtual_input: no window has the app id " << arguments[1] << "\n";
        return 1;
    }
    return wl_display_roundtrip(display) < 0 ? 1 : 0;
}

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const bool windowRun = (argc == 2 && arguments[0] == "windows") || (argc == 3 && arguments[0] == "close");
    std::uint32_t width = 0, height = 0;
    if (!windowRun && (argc != 3 || std::sscanf(argv[1], "%u", &width) != 1 || std::sscanf(argv[2], "%u", &height) != 1 ||
                       width == 0 || height == 0)) {
        std::cerr << "usage: virtual_input WIDTH HEIGHT (the layout's size in logical pixels)\n"
                     "       virtual_input windows | close APP_ID\n";
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::cerr << "virtual_input: cannot connect to the Wayland display\n";
        return 1;
    }
    TGlobals globals;
    globals.ForWindows = windowRun;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, &globals);
    wl_display_roundtrip(display);
    if (windowRun) {
        const int status = ListOrCloseWindows(display, globals, arguments);
        Disconnect(display, registry, globals);
        return status;
    }
    if (globals.Seat == nullptr || (globals.PointerManager == nullptr && globals.FakeInput == nullptr)) {
        std::cerr << "virtual_input: the compositor offers no "
                  << (globals.Seat == nullptr ? "seat" : "virtual pointer, nor fake input of version 4 to this program") << "\n";
        return 1;
    }
    {
        TInput input(globals, width, height);
        if (wl_display_roundtrip(display) < 0) {
            std::cerr << "virtual_input: the compositor refused the input\n";
            return 1;
        }
        Answer("ready");

        for (std::string line; std::getline(std::cin, line);) {
            if (line == "quit") break;
            const std::string error = Send(input, line, width, height);
            if (!error.empty()) {
                Answer("error: " + error);
                continue;
            }
            // The compositor handles requests in order, so once it answers the round trip it has
            // sent the motion, buttons and keys on to the program they reach.
            if (wl_display_roundtrip(display) < 0) {
                std::cerr << "virtual_input: the connection to the compositor broke\n";
                return 1;
            }
            Answer("ok");
        }
    }
    Disconnect(display, registry, globals);
    return 0;
}
