#include "platform/Clock.h"

#include "platform/win32/System.h"

// In milliseconds: GetTickCount would step by the system tick of 15.6 ms, whatever the timer's
// resolution.
std::uint32_t ReadTickCount() { return timeGetTime(); }
