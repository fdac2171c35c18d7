// Feeds arbitrary bytes to the settings reader, as the settings file, and to the number
// syntax. Loading must neither fail nor break the limits the rest of the program relies on.

#include "engine/Settings.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        std::string name = "/tmp/grelin-fuzz-" + std::to_string(getpid()) + ".ini";
        std::atexit([] { std::remove(("/tmp/grelin-fuzz-" + std::to_string(getpid()) + ".ini").c_str()); });
        return name;
    }();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    TSettings settings;
    settings.Load(path);
    if (settings.BlockSize > MaxBlockSize || settings.PrintString.size() > 1023) __builtin_trap();

    // A text that reads as a number reads the same whatever the default.
    const std::int32_t a = ParseInteger(bytes, 1), b = ParseInteger(bytes, 2);
    if (a != b && !(a == 1 && b == 2)) __builtin_trap();
    return 0;
}
