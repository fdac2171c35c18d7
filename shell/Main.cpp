/*
 * Starts the program through the platform's own entry point and returns RunGrelin's exit status.
 */
#include "shell/Program.h"

#if defined(_WIN32)
struct HINSTANCE__;
extern "C" int __stdcall WinMain(HINSTANCE__*, HINSTANCE__*, char*, int) { return RunGrelin(); }
#else
int main() { return RunGrelin(); }
#endif
