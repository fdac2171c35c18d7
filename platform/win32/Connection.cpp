// The Win32 desktop: the thread's message queue, the primary screen and the application's
// hidden window.

#include "platform/win32/Connection.h"

#include "platform/Application.h"
#include "platform/DesktopChoice.h"
#include "platform/Forms.h"

#include <vector>

namespace {

// Closing the application's window means closing the program, not losing its forms with it.
LRESULT CALLBACK ApplicationProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        if (Application.MainForm != nullptr) Application.MainForm->Close();
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class TWin32Desktop : public TDesktop {
public:
    // Real pixels: on a scaled display Windows would otherwise hand out a scaled copy of the
    // screen and stretch the window, and the desktop would no longer look unchanged.
    TWin32Desktop() { SetProcessDPIAware(); }

    bool HandleEvent() override {
        MSG message;
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return false;
        if (message.message == WM_QUIT) {
            Application.Terminate();
        } else {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        return true;
    }

    void WaitEvent(std::uint32_t milliseconds) override {
        MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds == Forever ? INFINITE : milliseconds, QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }

    void ShowErrorBox(const std::string& caption, const std::string& text) override { ShowWin32ErrorBox(caption, text); }
    // The primary monitor's corner is the desktop's origin.
    TMonitor PrimaryMonitor() const override { return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }
    std::vector<TMonitor> Monitors() const override {
        std::vector<TMonitor> monitors{PrimaryMonitor()};
        EnumDisplayMonitors(
            nullptr, nullptr,
            [](HMONITOR monitor, HDC, LPRECT, LPARAM list) -> BOOL {
                MONITORINFO info{};
                info.cbSize = sizeof info;
                if (GetMonitorInfoA(monitor, &info) && (info.dwFlags & MONITORINFOF_PRIMARY) == 0) {
                    const RECT& r = info.rcMonitor;
                    reinterpret_cast<std::vector<TMonitor>*>(list)->push_back({r.left, r.top, r.right - r.left, r.bottom - r.top});
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&monitors));
        return monitors;
    }
    std::unique_ptr<TCanvas::TNative> NewPicture(std::int32_t width, std::int32_t height) override {
        return NewWin32Picture(width, height);
    }
    std::unique_ptr<TForm::TNative> NewWindow(TForm& form) override { return NewWin32Window(form); }
    std::unique_ptr<TScreenCopy::TNative> NewScreenCopy() override { return NewWin32ScreenCopy(); }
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

TOpenedDesktop OpenWin32Desktop() { return {std::make_unique<TWin32Desktop>(), ""}; }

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
