#include "platform/Application.h"

#include "platform/Forms.h"

#include "platform/win32/Windows.h"

TApplication Application;
HWND ApplicationWindow = nullptr;

namespace {

bool IsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

// Closing the application's window means closing the program, not losing its forms with it.
LRESULT CALLBACK ApplicationProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        if (Application.MainForm != nullptr) Application.MainForm->Close();
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

const TPathSyntax PlatformPathSyntax{"\\:", IsLeadByte};

void TApplication::Initialize() {
    // Real pixels: on a scaled display Windows would otherwise hand out a scaled copy of the
    // screen and stretch the window, and the desktop would no longer look unchanged.
    SetProcessDPIAware();
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = ApplicationProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "TApplication";
    RegisterWindowClass(windowClass);
    ApplicationWindow = CreateWindowExA(0, "TApplication", "Grelin", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                        0, 0, 0, 0, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (ApplicationWindow == nullptr) throw SystemFailure("The application window could not be created", "CreateWindowExA");
}

void TApplication::HideOwnWindow() { ShowWindow(ApplicationWindow, SW_HIDE); }

bool TApplication::HandleMessage() {
    MSG message;
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return false;
    if (message.message == WM_QUIT) {
        Terminated = true;
    } else {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return true;
}

void TApplication::WaitMessage(std::uint32_t milliseconds) {
    MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds == Forever ? INFINITE : milliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

void TApplication::Terminate() { PostQuitMessage(0); }

void TApplication::ShowException(const std::exception& error) {
    const std::string text = std::string(error.what()) + ".";
    // Owned by the main form, which it disables meanwhile, and above it, or it could not be seen.
    MessageBoxA(MainForm != nullptr ? FormHandle(*MainForm) : nullptr, text.c_str(), Title.c_str(),
                MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
}

void ShowErrorFromHandler(const std::exception& error) { Application.ShowException(error); }

std::string TApplication::ExeName() const {
    // Long enough for any path Windows can give; a cut path would name the wrong folder.
    std::string path(32768, '\0');
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length < path.size() ? length : 0);
    return path;
}
