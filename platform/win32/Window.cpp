// The Win32 form window: a topmost popup owned by the application's hidden window.

#include "platform/win32/Connection.h"

#include "platform/Application.h"
#include "platform/Forms.h"

namespace {

LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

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

struct TWin32Window : TForm::TNative {
    TForm& Form;
    HWND Handle = nullptr;

    explicit TWin32Window(TForm& form) : Form(form) {
        const TRect& place = LaidOutFormPlace;
        Handle = CreateWindowExA(WS_EX_TOPMOST, FormClass(), "Form1", WS_POPUP | WS_CLIPCHILDREN, place.Left, place.Top,
                                 place.Width, place.Height, ApplicationWindow(), nullptr, GetModuleHandleA(nullptr), &form);
        if (Handle == nullptr) throw SystemFailure("The window could not be created", "CreateWindowExA");
    }

    ~TWin32Window() override {
        SetWindowLongPtrA(Handle, GWLP_USERDATA, 0);
        DestroyWindow(Handle);
    }

    // The window's own place is its monitor too: maximizing keeps it there, and where maximizing
    // is not carried out (Wine on a desktop without a window manager) it covers the monitor all
    // the same. The primary monitor's window holds the keyboard.
    void Show() override {
        const std::vector<TMonitor> monitors = Screen.Monitors();
        const TMonitor& monitor = Form.Monitor < static_cast<std::int32_t>(monitors.size()) ? monitors[Form.Monitor] : monitors.front();
        SetWindowPos(Handle, nullptr, monitor.Left, monitor.Top, monitor.Width, monitor.Height, SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(Handle, Form.Monitor == 0 ? SW_SHOWMAXIMIZED : SW_SHOWNOACTIVATE);
        if (Form.Monitor == 0) SetForegroundWindow(Handle);
    }

    void ShowTitle(const std::string& title) override { SetWindowTextA(ApplicationWindow(), title.c_str()); }
    void HidePointer() override { ShowCursor(FALSE); }

    void Repaint(const TImage& image, std::span<const TRect> parts) override {
        HDC dc = GetDC(Handle);
        HDC picture = PictureDc(*image.Picture);
        for (const TRect& part : parts) {
            BitBlt(dc, image.Left + part.Left, image.Top + part.Top, part.Width, part.Height, picture, part.Left, part.Top, SRCCOPY);
        }
        ReleaseDC(Handle, dc);
        GdiFlush();
    }
};

LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
    }
    TForm* form = reinterpret_cast<TForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (form == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    // An exception must not pass through Windows: it is shown here, and the loop goes on.
    try {
        switch (message) {
        case WM_ERASEBKGND:
            // The pictures cover the window: erasing first would only flicker.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            PaintForm(*form);
            return 0;
        }
        case WM_LBUTTONUP:
            ClickForm(*form, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
            return 0;
        case WM_CLOSE:
            form->Close();
            return 0;
        default:
            break;
        }
    } catch (const Exception& error) {
        Application.ShowException(error);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

std::unique_ptr<TForm::TNative> NewWin32Window(TForm& form) { return std::make_unique<TWin32Window>(form); }

HWND FormHandle(const TForm& form) { return static_cast<const TWin32Window&>(*form.Native).Handle; }
