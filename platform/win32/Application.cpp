#include "platform/Application.h"

#include "platform/win32/Windows.h"

TApplication Application;
HWND ApplicationWindow = nullptr;

namespace {

bool IsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

}  // namespace

const TPathSyntax PlatformPathSyntax{"\\:", IsLeadByte};

void TApplication::Initialize() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "TApplication";
    RegisterClassA(&windowClass);
    ApplicationWindow = CreateWindowExA(0, "TApplication", "Grelin", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                        0, 0, 0, 0, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (ApplicationWindow == nullptr) throw Exception("The application window could not be created");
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

void TApplication::WaitMessage() { ::WaitMessage(); }

void TApplication::Terminate() { PostQuitMessage(0); }

void TApplication::ShowException(const std::exception& error) {
    const std::string text = std::string(error.what()) + ".";
    // Above the program's own topmost window, or it could not be seen.
    MessageBoxA(nullptr, text.c_str(), Title.c_str(), MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
}

void ShowErrorFromHandler(const std::exception& error) { Application.ShowException(error); }

std::string TApplication::ExeName() const {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, length);
}
