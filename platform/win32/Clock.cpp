#include "platform/Clock.h"

#include "platform/win32/System.h"

std::uint32_t ReadTickCount() { return ::GetTickCount(); }
