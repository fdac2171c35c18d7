#include "shell/Program.h"

#include "platform/Application.h"
#include "shell/MainForm.h"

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
