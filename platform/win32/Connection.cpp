// The Win32 desktop: the thread's message queue, the primary screen and the application's
// hidden window.

#include "platform/win32/Connection.h"

#include "platform/DesktopChoice.h"

#include <utility>
#include <vector>

namespace {

// The system's dots per inch as they were at start: the measure where a monitor's own is not
// known.
std::int32_t SystemDpi() {
    static const std::int32_t dpi = [] {
        HDC screen = GetDC(nullptr);
        const int measured = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
        if (screen != nullptr) ReleaseDC(nullptr, screen);
        return measured;
    }();
    return dpi;
}

// The program is aware of each monitor's own scale (its manifest says so): each monitor's dots
// per inch are its own, and every figure is in real pixels.
std::int32_t MonitorDpi(HMONITOR monitor) {
    UINT x = 0, y = 0;
    return monitor != nullptr && GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y) == S_OK ? static_cast<std::int32_t>(y) : SystemDpi();
}

// The primary monitor's corner is the desktop's origin.
TMonitor Primary() {
    const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), MonitorDpi(primary), reinterpret_cast<std::uintptr_t>(primary)};
}

// Closing the application's window means closing the program, not losing its forms with it.
LRESULT CALLBACK ApplicationProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        CloseMainWindow();
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class TWin32Desktop : public TDesktop {
public:
    // Frames come at the pace the settings give to the millisecond: Windows' own timer ticks
    // every 15.6 milliseconds, and since Windows 10 version 2004 only a program's own request
    // makes its waits finer.
    TWin32Desktop() { timeBeginPeriod(1); }
    ~TWin32Desktop() override { timeEndPeriod(1); }

    bool HandleEvent() override {
        ThrowKept();
        MSG message;
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return false;
        if (message.message == WM_QUIT) {
            CloseMainWindow();
        } else {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        ThrowKept();
        return true;
    }

    void WaitEvent(std::uint32_t milliseconds) override {
        MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds == Forever ? INFINITE : milliseconds, QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }

    TMonitor PrimaryMonitor() const override { return Primary(); }
    std::vector<TMonitor> Monitors() const override { return Win32Monitors(); }
    std::unique_ptr<TNativePicture> NewPicture(std::int32_t width, std::int32_t height) override {
        return NewWin32Picture(width, height);
    }
    std::unique_ptr<TNativeWindow> NewWindow(TWindowEvents& events) override { return NewWin32Window(events); }
    std::unique_ptr<TNativeScreenCopy> NewScreenCopy() override { return NewWin32ScreenCopy(); }

protected:
    void ShowBox(const std::string& caption, const std::string& text) override { ShowWin32ErrorBox(caption, text); }
};

}  // namespace

HWND ApplicationWindow() {
    static const HWND window = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = ApplicationProcedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "TApplication";
        RegisterWindowClass(windowClass);
        const HWND made = CreateWindowExA(0, "TApplication", "", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0,
                                          0, 0, nullptr, nullptr, windowClass.hInstance, nullptr);
        if (made == nullptr) throw SystemFailure("The application window could not be created", "CreateWindowExA");
        return made;
    }();
    return window;
}

std::vector<TMonitor> Win32Monitors() {
    std::vector<TMonitor> monitors;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
            auto& found = *reinterpret_cast<std::vector<TMonitor>*>(data);
            MONITORINFO info{};
            info.cbSize = sizeof info;
            if (!GetMonitorInfoA(monitor, &info)) return TRUE;
            const RECT& r = info.rcMonitor;
            const TMonitor listed{r.left, r.top, r.right - r.left, r.bottom - r.top, MonitorDpi(monitor), reinterpret_cast<std::uintptr_t>(monitor)};
            const bool primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
            found.insert(primary ? found.begin() : found.end(), listed);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&monitors));
    if (monitors.empty()) monitors.push_back(Primary());
    return monitors;
}

TOpenedDesktop OpenWin32Desktop() { return {std::make_unique<TWin32Desktop>(), ""}; }

namespace {

std::exception_ptr Kept;

}  // namespace

void KeepForLater(std::exception_ptr error) {
    if (!Kept) Kept = std::move(error);
}

void ThrowKept() {
    if (Kept) std::rethrow_exception(std::exchange(Kept, nullptr));
}

Exception SystemFailure(const std::string& what, const char* call) {
    const DWORD error = GetLastError();
    char reason[256] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, reason,
                                  sizeof reason, nullptr);
    // The system's text ends its sentence and its line; the error box ends the whole message.
    while (length > 0 && (reason[length - 1] == '\r' || reason[length - 1] == '\n' || reason[length - 1] == '.')) --length;
    const std::string said = length > 0 ? std::string(reason, length) : "error " + std::to_string(error);
    return Exception(what + " (" + call + ": " + said + ")");
}

void RegisterWindowClass(const WNDCLASSA& windowClass) {
    if (RegisterClassA(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        throw SystemFailure(std::string("The window class ") + windowClass.lpszClassName + " could not be registered",
                            "RegisterClassA");
    }
}
