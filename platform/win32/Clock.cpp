#include "platform/Clock.h"

#include "platform/win32/Desktop.h"

std::uint32_t ReadTickCount() { return ::GetTickCount(); }
