#pragma once

// A real X server (Xvfb), optionally with a real window manager (openbox), and the program
// running on it as a user would start it.

#define Screen XScreen
#include <X11/Xlib.h>
#undef Screen

#include "Picture.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace std::chrono_literals;

// A child process, killed when the object goes.
class TProcess {
public:
    TProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
             const std::filesystem::path& output = "/dev/null", int passFd = -1);
    ~TProcess();
    TProcess(const TProcess&) = delete;
    TProcess& operator=(const TProcess&) = delete;

    // The exit status, or nothing if it has not ended within the time.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);
    bool Running();
    void Kill();

    pid_t Pid = -1;

private:
    std::optional<int> ExitStatus;
};

// Reads the connection's events until one is `wanted` or the time is up; the others are dropped.
bool WaitForEvent(Display* dpy, std::chrono::milliseconds timeout, const std::function<bool(const XEvent&)>& wanted);

// Retries `condition` until it holds or the time is up.
bool WaitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& condition);
void SleepFor(std::chrono::milliseconds duration);

// A folder of its own under the system's temporary folder, removed with everything in it.
struct TTempFolder {
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    std::filesystem::path Path;
};

// A "kB" figure of /proc/PID/status, such as VmRSS or VmHWM; -1 when there is none.
long ProcessStatusKb(pid_t pid, const std::string& field);

// The test's LSAN_OPTIONS for a sanitized program run as another user, who may not reach the
// source folder: the leak suppressions they name are copied into `folder`, which that user can
// read, and named there. Nothing where the test has no suppressions.
std::optional<std::string> LeakOptionsWithSuppressionsIn(const std::filesystem::path& folder);

// The picture `capture` takes once two taken a moment apart, longer than a frame of a show, are
// the same and `wanted` holds for it; the last one taken when the time runs out first.
TPicture StillPicture(const std::function<TPicture()>& capture, const std::function<bool(const TPicture&)>& wanted = {},
                      std::chrono::milliseconds timeout = 20s);

// The root window of the X server of that name, as it is now.
TPicture CaptureXServer(const std::string& name);

class TVirtualDesktop {
public:
    TVirtualDesktop(int width, int height, bool windowManager, const std::vector<std::string>& serverOptions = {},
                    int depth = 24);
    // A real Xorg server with the dummy video driver, whose screen size and monitors RandR can
    // change as on a desktop with real screens; it starts at 800 x 600.
    struct TXorgDummy {};
    explicit TVirtualDesktop(TXorgDummy);
    ~TVirtualDesktop();
    TVirtualDesktop(const TVirtualDesktop&) = delete;
    TVirtualDesktop& operator=(const TVirtualDesktop&) = delete;

    // A background in which every pixel tells where it came from: PatternPixel(x, y).
    void ShowPattern();
    // The same picture in an ordinary window covering the screen, for programs that cannot
    // see the root window's background.
    void ShowPatternWindow();
    TPicture Pattern() const;

    TPicture Capture() const;
    // Up to `count` pictures that differ from `start` and from each other, as the screen changes.
    std::vector<TPicture> CaptureChanges(const TPicture& start, std::size_t count, std::chrono::milliseconds timeout) const;
    // The screen once the show has changed the pattern desktop, it has stayed the same for
    // longer than a frame of a show lasts, and `wanted` holds for it.
    TPicture CaptureWhenStill(const std::function<bool(const TPicture&)>& wanted = {},
                              std::chrono::milliseconds timeout = 20s) const;
    // Runs xrandr on this server with the arguments; the screen's size is read again after.
    void RandR(const std::vector<std::string>& arguments);
    // Ends the X server, as when a desktop session goes away under a program.
    void EndServer();
    void MovePointer(int x, int y) const;
    void Click(int x, int y) const;
    // Presses the keys together, then lets them go.
    void PressKeys(const std::vector<const char*>& keys) const;
    // The managed windows from the bottom to the top, as the window manager lists them.
    std::vector<Window> ClientStacking() const;
    // The window the window manager names active, or 0.
    Window ActiveWindow() const;
    // Asks the window manager to make the window active, as a program asks for its own window
    // (source 1) or a pager for the user (source 2).
    void Activate(Window window, long source) const;
    // Whether the pointer's current image has no visible pixel.
    bool PointerIsBlank() const;

    pid_t ServerPid() const;

    std::string Name;
    Display* Dpy = nullptr;
    int Width, Height;

    // openbox, started without waiting for it, and ended.
    void StartWindowManager();
    // The programs of a desktop session, its window manager first, as a session starts them:
    // with the display, a home folder of their own and no user settings; ready once the window
    // manager has taken a window.
    void StartSession(const std::vector<std::vector<std::string>>& programs);
    // Empty while the session's window manager runs; else what it wrote before it ended.
    std::string SessionWindowManagerGone();
    void StopWindowManager();
    // Returns once the window manager has taken a window of its own: then it manages windows.
    void WaitForWindowManager();

private:
    void Connect();
    void CloseConnection();
    // The windows that a property of the root window lists; empty where it is not set.
    std::vector<Window> RootWindows(const char* property) const;
    Pixmap PatternPixmap() const;
    std::unique_ptr<TTempFolder> ServerFolder;
    Window PatternWindow = 0;
    std::unique_ptr<TProcess> Server;
    std::unique_ptr<TProcess> WindowManager;
    std::unique_ptr<TTempFolder> SessionHome;
    std::unique_ptr<TProcess> SessionBus;
    std::vector<std::unique_ptr<TProcess>> SessionPrograms;
};

// How to start one build of the program: its file, the name it is copied under, what runs
// it, and the instance name, class name or title of its main window.
struct TProgram {
    std::filesystem::path Binary;
    std::filesystem::path FileName;
    std::vector<std::string> Launcher;
    std::string WindowClass;
};

// The build's program, or the one that GRELIN_PROGRAM names (a release archive's, unpacked, or
// another architecture's, run under emulation).
std::filesystem::path ProgramUnderTest(const std::filesystem::path& built);

// The program, copied into a folder of its own with the given settings file beside it.
class TGrelin {
public:
    TGrelin(const TProgram& program, TVirtualDesktop& desktop, std::optional<std::string> settings,
            std::map<std::string, std::string> environment = {}, const std::filesystem::path& subfolder = {});
    ~TGrelin();

    // The program's top-level window once it is on the screen, or 0; all of them, the way the
    // server stacks them.
    Window FindWindow() const;
    std::vector<Window> FindWindows() const;
    bool WaitForWindow(std::chrono::milliseconds timeout = 10s);
    // The close request a window manager sends, to the program's first window or to that one.
    void RequestClose() const;
    void RequestClose(Window window) const;
    std::optional<int> WaitExit(std::chrono::milliseconds timeout) { return Process->WaitExit(timeout); }
    bool Running() { return Process->Running(); }
    std::string Errors() const;
    pid_t Pid() const { return Process->Pid; }

    std::filesystem::path Folder;

private:
    std::filesystem::path Root;
    std::string WindowClass;
    TVirtualDesktop& Desktop;
    std::unique_ptr<TProcess> Process;
};

// The window's place and size on the screen.
std::tuple<int, int, int, int> PlaceOf(const TVirtualDesktop& desktop, Window window);

// Checks one captured frame of a show of the pattern at that BlockSize: every visible pixel is
// a snapshot pixel moved with its block by one step count that fits the physics, and where
// blocks overlap the later one in column-then-row order is seen.
