#include "platform/Clock.h"

#include "platform/win32/Connection.h"

std::uint32_t ReadTickCount() { return ::GetTickCount(); }
