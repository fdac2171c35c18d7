#include "platform/linux/WaveResources.h"

#include <cstring>

// The explosion sound is assembled straight into the executable's read-only data.
asm(".pushsection .rodata\n"
    ".balign 16\n"
    "GrelinExplosionWave:\n"
    ".incbin \"" GRELIN_EXPLOSION_WAVE "\"\n"
    "GrelinExplosionWaveEnd:\n"
    ".popsection\n");

extern "C" const unsigned char GrelinExplosionWave[];
extern "C" const unsigned char GrelinExplosionWaveEnd[];

std::span<const unsigned char> FindWaveResource(const char* name) {
    if (std::strcmp(name, "WAV") != 0) return {};
    return {GrelinExplosionWave, GrelinExplosionWaveEnd};
}
