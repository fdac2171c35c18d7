#include "platform/linux/WaveResources.h"

#include <cstring>

// The explosion sound is assembled straight into the executable's read-only data. Its bounds
// are symbols of their own, hidden in the executable, so that code reaches them by their
// address: through the global offset table, arm64's linker would drop the offset of a label
// that the assembler names by its section, and both bounds would be the section's start.
asm(".pushsection .rodata\n"
    ".balign 16\n"
    ".globl GrelinExplosionWave\n"
    ".hidden GrelinExplosionWave\n"
    "GrelinExplosionWave:\n"
    ".incbin \"" GRELIN_EXPLOSION_WAVE "\"\n"
    ".globl GrelinExplosionWaveEnd\n"
    ".hidden GrelinExplosionWaveEnd\n"
    "GrelinExplosionWaveEnd:\n"
    ".popsection\n");

extern "C" __attribute__((visibility("hidden"))) const unsigned char GrelinExplosionWave[];
extern "C" __attribute__((visibility("hidden"))) const unsigned char GrelinExplosionWaveEnd[];

std::span<const unsigned char> FindWaveResource(const char* name) {
    if (std::strcmp(name, "WAV") != 0) return {};
    return {GrelinExplosionWave, GrelinExplosionWaveEnd};
}
