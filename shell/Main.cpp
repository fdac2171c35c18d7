#include "platform/Application.h"
#include "shell/MainForm.h"

namespace {

int RunGrelin() {
    try {
        Application.Initialize();
        Application.ShowMainForm = false;
        Application.HideOwnWindow();
        Application.Title = "Grelin";
        Application.CreateForm(Form1);
        // A window that failed to appear would leave an invisible process behind.
        if (Form1->Visible) Application.Run();
    } catch (const Exception& error) {
        Application.ShowException(error);
    }
    Form1.reset();
    return 0;
}

}  // namespace

#if defined(_WIN32)
struct HINSTANCE__;
extern "C" int __stdcall WinMain(HINSTANCE__*, HINSTANCE__*, char*, int) { return RunGrelin(); }
#else
int main() { return RunGrelin(); }
#endif
