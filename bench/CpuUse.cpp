// Reports the CPU that the program and the X server use on a 1920 x 1080 Xvfb, at the default
// WaitTime and at 0: before the click, over the explosion, and while the message stands.
// Usage: cpu_use [program], by default the one built beside it.

#include "tests/support/VirtualDesktop.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// User plus system time of a process so far, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), {});
    // The command name in parentheses may hold blanks: count the fields after it.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) user = std::stoull(field);
        if (n == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct TShare {
    double Program, Server;
};

// Percent of one core over the time, for the program and the server.
TShare Measure(pid_t program, pid_t server, std::chrono::milliseconds duration) {
    const double program0 = CpuSeconds(program), server0 = CpuSeconds(server);
    const auto begin = std::chrono::steady_clock::now();
    SleepFor(duration);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return {100 * (CpuSeconds(program) - program0) / seconds, 100 * (CpuSeconds(server) - server0) / seconds};
}

// One show at that WaitTime, measured; false when the program did not run as it should.
bool MeasureShow(const std::filesystem::path& binary, int waitTime) {
    TVirtualDesktop desktop(1920, 1080, false);
    desktop.ShowPattern();
    TGrelin grelin({binary, "grelin", {}, "grelin"}, desktop, "[Grelin]\nWaitTime=" + std::to_string(waitTime) + "\n");
    if (!grelin.WaitForWindow()) {
        std::fprintf(stderr, "the window did not appear\n");
        return false;
    }
    const pid_t program = grelin.Pid(), server = desktop.ServerPid();
    const TShare waiting = Measure(program, server, 2s);
    desktop.Click(960, 540);
    // The 61 frames at 10 ms each, or as fast as they are drawn.
    const TShare explosion = Measure(program, server, 610ms);
    SleepFor(1s);
    const TShare message = Measure(program, server, 5s);
    grelin.RequestClose();
    if (grelin.WaitExit(10s) != std::optional<int>(0)) {
        std::fprintf(stderr, "the program did not end cleanly\n");
        return false;
    }
    std::printf("CPU use at 1920x1080, WaitTime %d, %% of one core (program / X server):\n", waitTime);
    std::printf("  before the click       %5.1f / %5.1f\n", waiting.Program, waiting.Server);
    std::printf("  explosion (610 ms)     %5.1f / %5.1f\n", explosion.Program, explosion.Server);
    std::printf("  message phase (5 s)    %5.1f / %5.1f\n", message.Program, message.Server);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path binary = argc > 1 ? argv[1] : GRELIN_BINARY;
    return MeasureShow(binary, 10) && MeasureShow(binary, 0) ? 0 : 1;
}
