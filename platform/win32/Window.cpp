// The Win32 window: a topmost popup owned by the application's hidden window.

#include "platform/win32/Connection.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Posted to the main window to take the keyboard back.
constexpr UINT TakeKeyboardBack = WM_APP;

// A window that is itself topmost and opens later without becoming active comes above the show,
// and Windows tells the program nothing of it: the main window looks this often.
constexpr UINT_PTR StayOnTopTimer = 1;
constexpr UINT StayOnTopMs = 250;

const char* FormClass() {
    static const char* name = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = FormProcedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hIcon = LoadIconA(windowClass.hInstance, MAKEINTRESOURCEA(1));
        windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        windowClass.lpszClassName = "TForm1";
        RegisterWindowClass(windowClass);
        return "TForm1";
    }();
    return name;
}

struct TWin32Window;
// Every window of the program's, the main one first.
std::vector<TWin32Window*> Windows;

struct TWin32Window : TNativeWindow {
    TWindowEvents& Events;
    HWND Handle = nullptr;
    HMONITOR Monitor = nullptr;
    // The other program's window that the show last came back over, while it is still over the
    // show: one that stays (an accessibility tool's, in a band above every topmost window) costs
    // no more come-backs until it has gone.
    HWND CameBackOver = nullptr;

    explicit TWin32Window(TWindowEvents& events) : Events(events) {
        const TRect& place = LaidOutFormPlace;
        Handle = CreateWindowExA(WS_EX_TOPMOST, FormClass(), "Form1", WS_POPUP | WS_CLIPCHILDREN, place.Left, place.Top,
                                 place.Width, place.Height, ApplicationWindow(), nullptr, GetModuleHandleA(nullptr), this);
        if (Handle == nullptr) throw SystemFailure("The window could not be created", "CreateWindowExA");
        Windows.push_back(this);
    }

    ~TWin32Window() override {
        std::erase(Windows, this);
        SetWindowLongPtrA(Handle, GWLP_USERDATA, 0);
        DestroyWindow(Handle);
    }

    // The window's own place is its monitor too, as it is now: maximizing keeps it there, and
    // where maximizing is not carried out (Wine on a desktop without a window manager) it covers
    // the monitor all the same. The primary monitor's window holds the keyboard.
    void Show(const TMonitor& shownOn) override {
        const std::vector<TMonitor> monitors = Win32Monitors();
        const auto now = std::ranges::find(monitors, shownOn.Key, &TMonitor::Key);
        const TMonitor& monitor = now != monitors.end() ? *now : monitors.front();
        const bool primary = monitor.Key == monitors.front().Key;
        Monitor = reinterpret_cast<HMONITOR>(monitor.Key);
        CoverMonitor();
        ShowWindow(Handle, primary ? SW_SHOWMAXIMIZED : SW_SHOWNOACTIVATE);
        if (primary) {
            SetTimer(Handle, StayOnTopTimer, StayOnTopMs, nullptr);
            SetForegroundWindow(Handle);
            // While the show has the keyboard, no other program's window takes it by asking;
            // the user's own Alt+Tab or click still does.
            LockSetForegroundWindow(LSFW_LOCK);
        }
    }

    // Back over the whole of its monitor, after Windows moved or resized it for a new scale or a
    // new display layout; where that monitor is gone, over the one the window is most on.
    void CoverMonitor() {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoA(Monitor, &info)) {
            Monitor = MonitorFromWindow(Handle, MONITOR_DEFAULTTONEAREST);
            if (!GetMonitorInfoA(Monitor, &info)) return;
        }
        const RECT& r = info.rcMonitor;
        SetWindowPos(Handle, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void ShowTitle(const std::string& title) override { SetWindowTextA(ApplicationWindow(), title.c_str()); }
    void HidePointer() override { ShowCursor(FALSE); }

    void Put(TNativePicture& native, std::int32_t left, std::int32_t top, std::span<const TRect> parts) override {
        HDC dc = GetDC(Handle);
        HDC picture = PictureDc(native);
        for (const TRect& part : parts) {
            BitBlt(dc, left + part.Left, top + part.Top, part.Width, part.Height, picture, part.Left, part.Top, SRCCOPY);
        }
        ReleaseDC(Handle, dc);
        GdiFlush();
    }
};

// The first window of another program's that shows (not hidden, minimized or cloaked) over any
// of the program's windows, or null. The window order is read from the top down, as it stands.
HWND CoveringWindow() {
    struct TWalk {
        std::vector<HWND> Shows;
        std::vector<std::pair<HWND, RECT>> Above;
        HWND Covering = nullptr;
    } walk;
    for (const TWin32Window* shown : Windows) walk.Shows.push_back(shown->Handle);
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            TWalk& state = *reinterpret_cast<TWalk*>(data);
            RECT place{};
            if (!GetWindowRect(window, &place)) return TRUE;
            if (std::erase(state.Shows, window) > 0) {
                for (const auto& [above, abovePlace] : state.Above) {
                    RECT common{};
                    if (IntersectRect(&common, &place, &abovePlace)) {
                        state.Covering = above;
                        return FALSE;
                    }
                }
                return state.Shows.empty() ? FALSE : TRUE;
            }
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            BOOL cloaked = FALSE;
            if (process != GetCurrentProcessId() && IsWindowVisible(window) && !IsIconic(window) &&
                !(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked) == S_OK && cloaked)) {
                state.Above.emplace_back(window, place);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    return walk.Covering;
}

void BringWindowsOnTop() {
    for (const TWin32Window* shown : Windows) {
        SetWindowPos(shown->Handle, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
    }
    auto* native = reinterpret_cast<TWin32Window*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (native == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    TWindowEvents& events = native->Events;
    try {
        switch (message) {
        case WM_ERASEBKGND:
            // The pictures cover the window: erasing first would only flicker.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            events.PaintRequested();
            return 0;
        }
        case WM_LBUTTONUP:
            events.Clicked(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
            return 0;
        case WM_CLOSE:
            events.CloseRequested();
            return 0;
        case WM_DPICHANGED:
        case WM_DISPLAYCHANGE:
            native->CoverMonitor();
            return 0;
        case WM_ACTIVATEAPP:
            // Another program became active under the show (Alt+Tab, a window that opened later):
            // the show comes back above it, and asks for the keyboard once this change is over,
            // which Windows grants only where its rules for the foreground allow.
            if (wParam == FALSE && native == Windows.front() && !CurrentDesktop->ErrorBoxOpen() && events.MayComeBack()) {
                BringWindowsOnTop();
                PostMessageA(window, TakeKeyboardBack, 0, 0);
            }
            break;
        case WM_TIMER: {
            if (wParam != StayOnTopTimer) break;
            const HWND covering = CurrentDesktop->ErrorBoxOpen() ? nullptr : CoveringWindow();
            if (covering != nullptr && covering != native->CameBackOver && events.MayComeBack()) BringWindowsOnTop();
            native->CameBackOver = covering;
            return 0;
        }
        case TakeKeyboardBack:
            SetForegroundWindow(window);
            return 0;
        default:
            break;
        }
    } catch (...) {
        KeepForLater(std::current_exception());
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

std::unique_ptr<TNativeWindow> NewWin32Window(TWindowEvents& events) { return std::make_unique<TWin32Window>(events); }

HWND MainWindow() { return Windows.empty() ? nullptr : Windows.front()->Handle; }

void CloseMainWindow() {
    if (!Windows.empty()) Windows.front()->Events.CloseRequested();
}
