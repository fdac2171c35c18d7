#pragma once

// A real Wayland desktop without a screen (sway, as scripts/wayland-session.sh starts it) with a
// pointer the test moves, and programs running on it as a user would start them. The desktop and
// its programs run as the session's own user, since sway will not run as root.

#include "VirtualDesktop.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A window as sway lists it. Its place is in the layout's logical pixels, and takes in its
// borders but not its title bar: a fullscreen window's is its output's.
struct TWaylandWindow {
    std::string Name;
    bool Fullscreen = false;
    int X = 0, Y = 0, Width = 0, Height = 0;
};

class TWaylandSession {
public:
    // One output of width x height pixels at that scale, showing the background (a picture of
    // the same pixels) and nothing else.
    TWaylandSession(int width, int height, double scale, const TPicture& background);
    ~TWaylandSession();
    TWaylandSession(const TWaylandSession&) = delete;
    TWaylandSession& operator=(const TWaylandSession&) = delete;

    // The output as it is shown, in pixels, with the pointer drawn in.
    TPicture Capture() const;

    // Starts a program on the desktop as the session's user, in the session's environment with
    // `environment` added (the test's own environment, less what would lead the program to
    // another desktop), in the session's home folder. Its output goes to `output`.
    std::unique_ptr<TProcess> Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {},
                                  const std::filesystem::path& output = "/dev/null") const;

    // The pointer, in the layout's logical pixels; both return once sway has sent the motion
    // and the left button's press and release on to the program under the pointer. The seat
    // has a pointer from the first of them on: until then none is drawn.
    void MovePointer(int x, int y);
    void Click(int x, int y);

    // The window whose app_id is exactly `appId`, if sway shows one.
    std::optional<TWaylandWindow> FindWindow(const std::string& appId) const;
    // The window once `wanted` holds for it, or nothing when the time runs out first.
    std::optional<TWaylandWindow> WaitForWindow(const std::string& appId, std::chrono::milliseconds timeout = 10s,
                                                const std::function<bool(const TWaylandWindow&)>& wanted = {}) const;
    // The close request the desktop sends when the user closes the window; false when sway has
    // no such window.
    bool Kill(const std::string& appId) const;

    // Turns the output as `swaymsg output ... transform` does ("90", "flipped-270", ...).
    void TurnOutput(const std::string& transform);

    // A terminal (foot) floating in the middle of the desktop at its own size, once it shows.
    std::unique_ptr<TProcess> StartFloatingTerminal(const std::string& appId = "terminal");

    // The output's size in pixels, its scale, and the layout's size in logical pixels.
    int Width, Height;
    double Scale;
    int LogicalWidth = 0, LogicalHeight = 0;
    // What the programs on the desktop get: WAYLAND_DISPLAY, XDG_RUNTIME_DIR, SWAYSOCK...
    std::map<std::string, std::string> Environment;
    std::string User;

private:
    // The session's folder, and another of the test's own for what the user may not touch.
    std::filesystem::path Folder;
    TTempFolder Scratch;
    std::unique_ptr<TProcess> Pointer;
    int PointerSocket = -1;
    std::string PointerAnswers;

    std::vector<std::string> AsUser(const std::vector<std::string>& argv,
                                    const std::map<std::string, std::string>& environment = {}) const;
    // swaymsg's output, or an exception with its message when it fails.
    std::string SwayMessage(const std::vector<std::string>& arguments) const;
    void StartPointer();
    std::string PointerCommand(const std::string& command);
    std::string ReadPointerLine(std::chrono::milliseconds timeout);
    void Stop();
};
