/*
 * Plays a wave resource without waiting; a missing one stays silent.
 */
#include "platform/Sound.h"

#include "platform/win32/System.h"

void PlayWaveResource(const char* name) { PlaySoundA(name, nullptr, SND_RESOURCE | SND_NODEFAULT | SND_ASYNC); }
