#pragma once

// A real Wayland desktop without a screen (sway, GNOME Shell, KWin, phoc or weston, as tests/wayland/session.sh
// starts them) with a pointer the test moves, and programs running on it as a user would start
// them. The desktop and its programs run as the session's own user, since neither desktop will
// run as root.

#include "VirtualDesktop.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// KdePlasma is KDE with Plasma's own shell, its wallpaper and its panel with the task bar, where
// Kde shows a plain background. Phoc is the phone shell's compositor without the shell, showing
// the background. Weston has no input, no pictures from outside and no window list: a program runs
// there, and no more.
enum class TWaylandDesktop { Sway, Gnome, Kde, KdePlasma, Phoc, Labwc, Weston };

// A window as the desktop lists it. Its place is in the layout's logical pixels, and takes in its
// borders but not its title bar: a fullscreen window's is its output's.
struct TWaylandWindow {
    std::string Name;
    bool Fullscreen = false;
    bool Focused = false;
    int X = 0, Y = 0, Width = 0, Height = 0;
    // KDE only: the program's process, and whether the task bar leaves the window out.
    int Pid = 0;
    bool SkipTaskbar = false;
};

class TWaylandSession {
public:
    // One output of width x height pixels at that scale, showing the background (a picture of
    // the same pixels) and, on GNOME, the top bar. GNOME and KDE have scale 1 only. sway, GNOME and
    // KDE may have more such outputs side by side: on sway the first at the layout's origin and
    // each further one left of the one before, showing a plain colour; on GNOME and KDE from the
    // origin to the right.
    // On KDE the .desktop files in `applications` are the user's own from the start.
    TWaylandSession(int width, int height, double scale, const TPicture& background,
                    TWaylandDesktop desktop = TWaylandDesktop::Sway, int outputs = 1, const std::filesystem::path& applications = {});
    ~TWaylandSession();
    TWaylandSession(const TWaylandSession&) = delete;
    TWaylandSession& operator=(const TWaylandSession&) = delete;

    // The output as it is shown, in pixels, with the pointer drawn in; GNOME and KDE can leave it
    // out.
    TPicture Capture(bool withPointer = true);

    // Starts a program on the desktop as the session's user, in the session's environment with
    // `environment` added (the test's own environment, less what would lead the program to
    // another desktop), in the session's home folder. Its output goes to `output`.
    std::unique_ptr<TProcess> Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {},
                                  const std::filesystem::path& output = "/dev/null") const;

    // The pointer, in the layout's logical pixels from the corner of the box round every output
    // (on sway, outputs left of the origin move that corner); both return once the desktop has taken the
    // motion and the left button's press and release. On sway the seat has a pointer from the
    // first of them on: until then none is drawn.
    void MovePointer(int x, int y);
    void Click(int x, int y);
    // A finger's tap there (GNOME and KDE only).
    void Tap(int x, int y);
    // Keys pressed together, then let go (GNOME and KDE only): "Alt_L", "F4".
    void PressKeys(const std::vector<std::string>& keys);

    // The window whose app_id is exactly `appId`, if the desktop shows one; every such window.
    std::optional<TWaylandWindow> FindWindow(const std::string& appId);
    std::vector<TWaylandWindow> FindWindows(const std::string& appId);
    // The window once `wanted` holds for it, or nothing when the time runs out first.
    std::optional<TWaylandWindow> WaitForWindow(const std::string& appId, std::chrono::milliseconds timeout = 10s,
                                                const std::function<bool(const TWaylandWindow&)>& wanted = {});
    // The close request the desktop sends when the user closes the window (on GNOME and KDE,
    // Alt+F4 to the window with the focus; on phoc, the window list's close, as the phone shell's
    // overview sends it; on labwc, Alt+F4's close of the active window, through the window list);
    // false when the desktop has no such window, or on GNOME, KDE and labwc when it is not the
    // active one.
    bool Kill(const std::string& appId);

    // Whether KWin has a script of that name loaded.
    bool KWinScriptLoaded(const std::string& name);

    // Ends the compositor at once, as a crash would.
    void KillCompositor();

    // Leaves the one GNOME monitor of that connector ("Meta-1") in the layout, at its origin:
    // the others go, as unplugged.
    void KeepOnlyMonitor(const std::string& connector);

    // Makes the monitor of that connector ("Meta-1" on GNOME, "Virtual-1" on KDE) the primary one,
    // as the desktop's display settings do; the layout stays as it is.
    void SetPrimaryMonitor(const std::string& connector);

    // Turns the output as `swaymsg output ... transform` does ("90", "flipped-270", ...); sway only.
    void TurnOutput(const std::string& transform);
    // Sets the scale of the output of that name ("HEADLESS-2"), which keeps its place; sway only.
    void ScaleOutput(const std::string& output, double scale);
    // That output alone as it is shown, with the pointer, taken at its scale, so that the picture
    // is in its own pixels; sway only.
    TPicture CaptureOutput(const std::string& output, double scale);

    // A window that opens later, once it shows: a terminal (foot), on sway floating in the middle
    // of the desktop at its own size, on GNOME and phoc where the desktop puts a new window; on KDE a GTK
    // window, since foot fails on KWin's virtual output, whose size in millimetres is -1.
    std::unique_ptr<TProcess> OpenLaterWindow(const std::string& appId = "terminal");

    // The output's size in pixels, its scale, and the layout's size in logical pixels.
    int Width, Height;
    double Scale;
    // KdePlasma is Kde here.
    TWaylandDesktop Desktop;
    int LogicalWidth = 0, LogicalHeight = 0;
    // What the programs on the desktop get: WAYLAND_DISPLAY, XDG_RUNTIME_DIR, SWAYSOCK...
    std::map<std::string, std::string> Environment;
    std::string User;

private:
    // The session's folder, and another of the test's own for what the user may not touch.
    std::filesystem::path Folder;
    TTempFolder Scratch;
    // What moves the pointer (and on GNOME and KDE also presses keys; on GNOME it also takes
    // pictures and lists windows): a program that answers each command line with a line.
    std::unique_ptr<TProcess> Controller;
    int ControllerSocket = -1;
    std::string ControllerAnswers;
    // How many scripts have been given to KWin, each under a name of its own.
    int KWinScripts = 0;

    std::vector<std::string> AsUser(const std::vector<std::string>& argv,
                                    const std::map<std::string, std::string>& environment = {}) const;
    // swaymsg's output, or an exception with its message when it fails.
    std::string SwayMessage(const std::vector<std::string>& arguments) const;
    // The windows as a KWin script lists them, one JSON array.
    std::string KWinWindows();
    // The controller's program, copied where the session's user can run it.
    std::filesystem::path ControllerProgram() const;
    void StartController();
    // phoc's window list, through a run of virtual_input of its own, which makes no pointer: its
    // output.
    std::string WindowListRun(const std::vector<std::string>& arguments) const;
    std::string Command(const std::string& command);
    std::string ReadControllerLine(std::chrono::milliseconds timeout);
    void Stop();
};
