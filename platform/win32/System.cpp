#include "platform/System.h"

#include "platform/win32/Windows.h"

std::uint32_t ReadTickCount() { return ::GetTickCount(); }

void PlayWaveResource(const char* name) { PlaySoundA(name, nullptr, SND_RESOURCE | SND_NODEFAULT | SND_ASYNC); }
