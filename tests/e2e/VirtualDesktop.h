#pragma once

// A real X server (Xvfb), optionally with a real window manager (openbox), and the program
// running on it as a user would start it.

#define Screen XScreen
#include <X11/Xlib.h>
#undef Screen

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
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

// Retries `condition` until it holds or the time is up.
bool WaitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& condition);

struct TPicture {
    int Width = 0, Height = 0;
    std::vector<std::uint32_t> Pixels;  // 0xRRGGBB
    std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
    bool operator==(const TPicture&) const = default;
};

class TVirtualDesktop {
public:
    TVirtualDesktop(int width, int height, bool windowManager, const std::vector<std::string>& serverOptions = {});
    ~TVirtualDesktop();
    TVirtualDesktop(const TVirtualDesktop&) = delete;
    TVirtualDesktop& operator=(const TVirtualDesktop&) = delete;

    // A background in which every pixel tells where it came from: PatternPixel(x, y).
    void ShowPattern();
    static std::uint32_t PatternPixel(int width, int x, int y) { return static_cast<std::uint32_t>(y * width + x + 1); }
    TPicture Pattern() const;

    TPicture Capture() const;
    void MovePointer(int x, int y) const;
    void Click(int x, int y) const;
    // Whether the pointer's current image has no visible pixel.
    bool PointerIsBlank() const;

    std::string Name;
    Display* Dpy = nullptr;
    int Width, Height;

private:
    std::unique_ptr<TProcess> Server;
    std::unique_ptr<TProcess> WindowManager;
};

// The program, copied into a folder of its own with the given settings file beside it.
class TGrelin {
public:
    TGrelin(TVirtualDesktop& desktop, std::optional<std::string> settings,
            std::map<std::string, std::string> environment = {});
    ~TGrelin();

    // The program's top-level window once it is on the screen, or 0.
    Window FindWindow() const;
    bool WaitForWindow();
    // The close request a window manager sends.
    void RequestClose() const;
    std::optional<int> WaitExit(std::chrono::milliseconds timeout) { return Process->WaitExit(timeout); }
    bool Running() { return Process->Running(); }
    std::string Errors() const;
    pid_t Pid() const { return Process->Pid; }

    std::filesystem::path Folder;

private:
    TVirtualDesktop& Desktop;
    std::unique_ptr<TProcess> Process;
};
