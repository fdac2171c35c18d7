// The program as a user runs it, on a real X server, with and without a window manager.

// Xlib's macros (None, Status) would break GoogleTest's own names: it comes first.
#include <gtest/gtest.h>

#include "VirtualDesktop.h"

#define Screen XScreen
#include <X11/Xutil.h>
#undef Screen

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

std::string Settings(int blockSize, int waitTime) {
    return "[Grelin]\nBlockSize=" + std::to_string(blockSize) + "\nWaitTime=" + std::to_string(waitTime) + "\n";
}

const TProgram Linux{ProgramUnderTest(GRELIN_BINARY), "grelin", {}, "grelin"};

// Starts the program on the pattern desktop and waits for its window.
std::unique_ptr<TGrelin> StartOn(TVirtualDesktop& desktop, std::optional<std::string> settings,
                                 std::map<std::string, std::string> environment = {}) {
    desktop.ShowPattern();
    auto grelin = std::make_unique<TGrelin>(Linux, desktop, std::move(settings), std::move(environment));
    EXPECT_TRUE(grelin->WaitForWindow()) << grelin->Errors();
    return grelin;
}

void ExpectCleanClose(TGrelin& grelin) {
    grelin.RequestClose();
    EXPECT_EQ(grelin.WaitExit(10s), std::optional<int>(0));
    EXPECT_EQ(grelin.Errors(), "");
}

TEST(Desktop, WindowCoversTheScreenWithAnUnchangedPicture) {
    for (bool windowManager : {true, false}) {
        SCOPED_TRACE(windowManager ? "openbox" : "no window manager");
        TVirtualDesktop desktop(640, 480, windowManager);
        auto grelin = StartOn(desktop, std::nullopt);

        XWindowAttributes attributes{};
        Window child = 0;
        int x = -1, y = -1;
        ASSERT_TRUE(XGetWindowAttributes(desktop.Dpy, grelin->FindWindow(), &attributes));
        XTranslateCoordinates(desktop.Dpy, grelin->FindWindow(), DefaultRootWindow(desktop.Dpy), 0, 0, &x, &y, &child);
        EXPECT_EQ(std::tuple(x, y, attributes.width, attributes.height), std::tuple(0, 0, 640, 480));

        // Something passes over the window and goes: the window paints its copy back.
        XSetWindowAttributes over{};
        over.override_redirect = True;
        over.background_pixel = 0xFF0000;
        const Window cover = XCreateWindow(desktop.Dpy, DefaultRootWindow(desktop.Dpy), 50, 60, 300, 200, 0, CopyFromParent,
                                           InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &over);
        XMapRaised(desktop.Dpy, cover);
        XSync(desktop.Dpy, False);
        XDestroyWindow(desktop.Dpy, cover);
        XSync(desktop.Dpy, False);
        EXPECT_TRUE(WaitUntil(5s, [&] { return desktop.Capture() == desktop.Pattern(); }))
            << CountDifferences(desktop.Capture(), desktop.Pattern()) << " pixels differ";

        desktop.MovePointer(320, 240);
        EXPECT_FALSE(desktop.PointerIsBlank());
        ExpectCleanClose(*grelin);
    }
}

TEST(Desktop, LaterWindowsStayBelowUnderAWindowManager) {
    TVirtualDesktop desktop(640, 480, true);
    auto grelin = StartOn(desktop, std::nullopt);

    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x00FF00;
    const Window later = XCreateWindow(desktop.Dpy, DefaultRootWindow(desktop.Dpy), 100, 100, 200, 150, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWBackPixel, &attributes);
    XMapWindow(desktop.Dpy, later);
    XSync(desktop.Dpy, False);
    // The window manager has stacked the later window once it lists it; the program's stays on top.
    const Window program = grelin->FindWindow();
    ASSERT_TRUE(WaitUntil(5s, [&] {
        const std::vector<Window> stacking = desktop.ClientStacking();
        return std::ranges::find(stacking, later) != stacking.end();
    }));
    EXPECT_EQ(desktop.ClientStacking().back(), program);
    EXPECT_EQ(desktop.Capture(), desktop.Pattern());
    ExpectCleanClose(*grelin);
}

TEST(Desktop, ClickExplodesThePictureIntoFallingBlocks) {
    TVirtualDesktop desktop(640, 480, true);
    auto grelin = StartOn(desktop, Settings(4, 250));
    const TPicture start = desktop.Capture();
    desktop.Click(320, 240);

    std::vector<TPicture> frames = desktop.CaptureChanges(start, 3, 5s);
    EXPECT_TRUE(desktop.PointerIsBlank());
    // A second click changes nothing: the show goes on, the pointer stays hidden.
    desktop.Click(100, 100);
    EXPECT_TRUE(desktop.PointerIsBlank());
    frames.push_back(desktop.Capture());
    ExpectCleanClose(*grelin);

    ASSERT_GE(frames.size(), 4u);
    for (const TPicture& frame : frames) ExpectFrameFollowsThePhysics(frame);
}

// After the show the message stands on black. Where it would leave the screen there, it moves
// the least that brings it wholly on: on 21:9 screens that place lies below the screen, and on a
// portrait one the text runs past its right edge (the default message's box is 601 x 54 pixels
// at 96 dpi). Where it is wider than the screen, it stands on lines as wide as the screen allows:
// between characters, or between words where the text has spaces. On a screen 1440 pixels or
// more tall a block of the top row may still be on it after the last frame, at its foot: the
// message is found by its white, which the pattern under the blocks never has.
TEST(Desktop, MessageStandsAtAQuarterOfTheHeightAndHalfTheWidth) {
    const struct {
        int Width, Height;
        int X, Y;
        std::string Message;
        int Lines = 1;
    } cases[] = {
        {800, 600, 150, 400, "わははははははははははは"},
        {1024, 768, 192, 512, "わははははははははははは"},
        {1280, 1024, 256, 640, "Grelin!"},
        {1920, 1080, 270, 960, "わははははははははははは"},
        {2560, 1080, 270, 1080 - 54, "わははははははははははは"},
        {3440, 1440, 360, 1440 - 54, "わははははははははははは"},
        {768, 1024, 768 - 601, 384, "わははははははははははは"},
        {480, 640, 30, 240, "わははははははははははは", 2},
        {640, 480, 5, 320, "The explosion is over, the desk is fine", 2},
        {800, 600, -1, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " \"" + c.Message + "\"");
        TVirtualDesktop desktop(c.Width, c.Height, false);
        auto grelin = StartOn(desktop, Settings(4, 1) + "PrintString=" + c.Message + "\n");
        desktop.Click(10, 10);

        const bool shown = c.X >= 0 && !c.Message.empty();
        const TPicture screen = desktop.CaptureWhenStill([&](const TPicture& p) { return p.Lit() == shown; });
        if (c.X < 0 || c.Message.empty()) {
            EXPECT_FALSE(screen.Lit()) << "nothing but black after the show";
        } else {
            const auto [left, top, right, bottom] = screen.BoundsOf([](std::uint32_t pixel) { return pixel == 0xFFFFFFu; });
            // White glyphs in a black box whose corner is the message's place, on that many lines.
            EXPECT_GE(left, c.X);
            EXPECT_LE(left, c.X + 10);
            EXPECT_GE(top, c.Y);
            EXPECT_LE(bottom, c.Y + 54 * c.Lines);
            EXPECT_GT(bottom, c.Y + 54 * (c.Lines - 1));
            EXPECT_LT(right, c.Width);
            EXPECT_EQ(screen.At((left + right) / 2, c.Y - 1), 0u);
            const std::size_t white = static_cast<std::size_t>(std::count(screen.Pixels.begin(), screen.Pixels.end(), 0xFFFFFFu));
            EXPECT_GT(white, 100u);
        }
        // Drawn again and again, the message does not change a pixel.
        SleepFor(100ms);
        EXPECT_EQ(desktop.Capture(), screen);
        ExpectCleanClose(*grelin);
    }
}

TEST(Desktop, SoundPlaysOnceThroughTheDefaultDevice) {
    TVirtualDesktop desktop(640, 480, false);
    TTempFolder folder;
    const fs::path played = folder.Path / "played.raw";
    // Appending, so that a second play would show as twice the bytes.
    std::ofstream(folder.Path / "asound.conf") << "pcm.!default { type file; slave.pcm { type null }; file \""
                                               << played.string() << "\"; format \"raw\"; truncate false }\n";
    auto grelin = StartOn(desktop, Settings(4, 20), {{"ALSA_CONFIG_PATH", (folder.Path / "asound.conf").string()}});
    desktop.Click(320, 240);
    desktop.Click(320, 240);
    desktop.Click(20, 20);

    std::ifstream wave(GRELIN_WAVE, std::ios::binary);
    const std::vector<char> waveBytes(std::istreambuf_iterator<char>(wave), {});
    // A 16-bit PCM file with a "fact" chunk: the samples follow a 56-byte header.
    ASSERT_EQ(std::string(waveBytes.begin() + 48, waveBytes.begin() + 52), "data");
    const std::vector<char> samples(waveBytes.begin() + 56, waveBytes.end());
    EXPECT_TRUE(WaitUntil(10s, [&] { return fs::exists(played) && fs::file_size(played) >= samples.size(); }));
    // A second play would start at once; nothing marks its absence but time.
    SleepFor(1s);
    std::ifstream file(played, std::ios::binary);
    const std::vector<char> playedBytes(std::istreambuf_iterator<char>(file), {});
    EXPECT_TRUE(playedBytes == samples) << playedBytes.size() << " bytes played";
    ExpectCleanClose(*grelin);
}

// A desktop's own sound server, PipeWire with WirePlumber (and its PulseAudio server unless
// `mode` is "alsa-only"), whose one output is a null sink that a recorder listens to, run by
// tests/sound/sound-session.sh as a user of its own, as a session's is.
class TSoundSession {
public:
    explicit TSoundSession(const std::string& mode) {
        // Another test may be adding its user at the same moment, and useradd does not wait for
        // the lock on the user database.
        Run({"sh", "-c", "for try in 1 2 3 4 5; do id -u " + User + " >/dev/null 2>&1 && exit 0; useradd --system --user-group "
                         "--home-dir /nonexistent --no-create-home --shell /usr/sbin/nologin " + User + " && exit 0; sleep 0.2; done; exit 1"});
        fs::permissions(Scratch.Path, fs::perms::owner_all | fs::perms::others_exec);
        fs::create_directory(Dir);
        Run({"chown", User + ":", Dir.string()});
        std::vector<std::string> start = {"start", Dir.string()};
        if (!mode.empty()) start.push_back(mode);
        std::istringstream environment(Run(AsUser(start)));
        for (std::string line; std::getline(environment, line);) Environment.push_back(line);
        // A sanitized program reads its leak suppressions as the session's user.
        if (const std::optional<std::string> leakOptions = LeakOptionsWithSuppressionsIn(Dir)) {
            Environment.push_back("LSAN_OPTIONS=" + *leakOptions);
        }
    }
    ~TSoundSession() { Run(AsUser({"stop", Dir.string()})); }
    TSoundSession(const TSoundSession&) = delete;
    TSoundSession& operator=(const TSoundSession&) = delete;

    // Seconds of sound that reached the sink so far.
    double Heard() { return std::stod(Run(AsUser({"heard", Dir.string()}))); }

    // What runs a program as the session's user, in the session's environment.
    std::vector<std::string> Launcher() const {
        std::vector<std::string> launcher = {"runuser", "-u", User, "--", "env", "HOME=" + Dir.string()};
        launcher.insert(launcher.end(), Environment.begin(), Environment.end());
        return launcher;
    }

private:
    // The script is handed over as text: the source folder may be closed to the session's user.
    std::vector<std::string> AsUser(const std::vector<std::string>& arguments) const {
        std::ifstream file(GRELIN_SOUND_SESSION);
        const std::string script(std::istreambuf_iterator<char>(file), {});
        std::vector<std::string> argv = {"runuser", "-u", User, "--", "bash", "-c", script, "sound-session.sh"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }
    // What the command printed; a command that fails fails the test.
    std::string Run(const std::vector<std::string>& argv) {
        const fs::path output = Scratch.Path / "command.txt";
        TProcess command(argv, {}, output);
        const std::optional<int> status = command.WaitExit(30s);
        std::ifstream file(output);
        const std::string printed(std::istreambuf_iterator<char>(file), {});
        if (status != std::optional<int>(0)) throw std::runtime_error(argv.front() + " " + argv.back() + " failed: " + printed);
        return printed;
    }

    const std::string User = "grelin-sound";
    TTempFolder Scratch;
    const fs::path Dir = Scratch.Path / "session";
    std::vector<std::string> Environment;
};

// The sound reaches the session's sound server as the session's own programs' sounds do: through
// its PulseAudio server where one runs (PipeWire's, here without PipeWire's ALSA plugin, as on
// KDE), else through ALSA's default, which PipeWire's plugin hands on to it. The server's output
// receives the whole sound.
TEST(DesktopSound, TheSoundReachesTheSessionsSoundServer) {
    for (const std::string mode : {"", "alsa-only"}) {
        SCOPED_TRACE(mode.empty() ? "PulseAudio server" : mode);
        TSoundSession sound(mode);
        TVirtualDesktop desktop(640, 480, false);
        desktop.ShowPattern();
        TGrelin grelin({Linux.Binary, "grelin", sound.Launcher(), "grelin"}, desktop, Settings(4, 20));
        ASSERT_TRUE(grelin.WaitForWindow()) << grelin.Errors();
        desktop.Click(320, 240);
        // The sound lasts 2.26 s, of which about 1.96 s is louder than -60 dB.
        EXPECT_TRUE(WaitUntil(20s, [&] { return sound.Heard() >= 1.8; })) << sound.Heard() << " s heard";
        ExpectCleanClose(grelin);
    }
}

TEST(Desktop, CloseRequestEndsTheProgramInEveryPhase) {
    enum { BeforeClick, Exploding, Message };
    for (bool windowManager : {true, false}) {
        for (int phase : {BeforeClick, Exploding, Message}) {
            SCOPED_TRACE(std::to_string(phase) + (windowManager ? " openbox" : " no window manager"));
            TVirtualDesktop desktop(640, 480, windowManager);
            auto grelin = StartOn(desktop, Settings(4, phase == Exploding ? 200 : 1));
            const TPicture start = desktop.Capture();
            if (phase != BeforeClick) {
                desktop.Click(320, 240);
                EXPECT_TRUE(WaitUntil(5s, [&] { return desktop.Capture() != start; }));
            }
            if (phase == Message) {
                EXPECT_TRUE(desktop.CaptureWhenStill(&TPicture::Lit).Lit());
            }
            ExpectCleanClose(*grelin);
        }
    }
}

TEST(Desktop, OddSettingsFilesStillGiveAShow) {
    const std::string files[] = {
        std::string("\0\x01\x02\xFF\xFE binary \x80\x81", 16),
        "[Grelin]\nBlockSize=0\nWaitTime=1\n",
        "[Grelin]\nBlockSize=-1\nWaitTime=1\n",
        "[Grelin]\nBlockSize=100\nWaitTime=1\n",
        "[Grelin]\nBlockSize=9999999999\nWaitTime=-5\n",
        "\xEF\xBB\xBF[GRELIN]\r\nblocksize = 7 \r\nwaittime=\"2\"\r\n",
        "[Grelin]\nWaitTime=1\nPrintString=bad \xC3\x28 \xFF\xFE utf-8 \xE3\x81\n",
        "[Grelin]\nWaitTime=1\nPrintString=" + std::string(2000, 'W') + "\n",
    };
    TVirtualDesktop desktop(640, 480, true);
    for (const std::string& file : files) {
        SCOPED_TRACE(file.substr(0, 60));
        auto grelin = StartOn(desktop, file);
        const TPicture start = desktop.Capture();
        desktop.Click(320, 240);
        EXPECT_TRUE(WaitUntil(5s, [&] { return desktop.Capture() != start; }));
        // To the end of the show.
        desktop.CaptureWhenStill();
        EXPECT_TRUE(grelin->Running());
        ExpectCleanClose(*grelin);
    }
}

// A session that starts the program together with its window manager: whatever moment of the
// manager's start-up the program comes in at, its window appears. GRELIN_STARTUP_CYCLES sets
// how many starts are tried.
TEST(StartupRace, WindowAppearsWhenStartedDuringTheWindowManagersStartUp) {
    const char* variable = std::getenv("GRELIN_STARTUP_CYCLES");
    const int cycles = variable != nullptr ? std::atoi(variable) : 16;
    TVirtualDesktop desktop(640, 480, false);
    int appeared = 0;
    auto slowest = 0ms;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        desktop.StartWindowManager();
        // 0 to 375 ms into the window manager's start-up, in steps of 25 ms.
        SleepFor(std::chrono::milliseconds(cycle % 16 * 25));
        const auto start = std::chrono::steady_clock::now();
        TGrelin grelin(Linux, desktop, Settings(4, 10));
        if (grelin.WaitForWindow()) {
            ++appeared;
            slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start));
            grelin.RequestClose();
            EXPECT_EQ(grelin.WaitExit(10s), std::optional<int>(0)) << "cycle " << cycle;
        } else {
            ADD_FAILURE() << "cycle " << cycle << ": no window " << grelin.Errors();
        }
        desktop.StopWindowManager();
    }
    std::printf("windows that appeared: %d of %d; slowest start to window: %lld ms\n", appeared, cycles,
                static_cast<long long>(slowest.count()));
}

TEST(Desktop, NoDisplayIsAnError) {
    TTempFolder folder;
    TProcess grelin({Linux.Binary}, {{"DISPLAY", ":4242"}}, folder.Path / "output.txt");
    EXPECT_EQ(grelin.WaitExit(10s), std::optional<int>(1));
    std::ifstream output(folder.Path / "output.txt");
    std::string line, rest;
    std::getline(output, line);
    std::getline(output, rest);
    EXPECT_NE(line.find(":4242"), std::string::npos) << line;
    EXPECT_EQ(rest, "");
}

}  // namespace

namespace {

// Desktops that lack something, or change or go away under the program.

TEST(DesktopFaults, WithoutSharedMemoryThePicturesAreTheSame) {
    TVirtualDesktop desktop(640, 480, false, {"-extension", "MIT-SHM"});
    auto grelin = StartOn(desktop, Settings(4, 150));
    EXPECT_TRUE(WaitUntil(5s, [&] { return desktop.Capture() == desktop.Pattern(); }));
    const TPicture start = desktop.Capture();
    desktop.Click(320, 240);
    const std::vector<TPicture> frames = desktop.CaptureChanges(start, 3, 5s);
    ExpectCleanClose(*grelin);
    ASSERT_GE(frames.size(), 3u);
    for (const TPicture& frame : frames) ExpectFrameFollowsThePhysics(frame);
}

TEST(DesktopFaults, MissingFontsAndSoundStillGiveAQuietShow) {
    TTempFolder temp;
    const fs::path& folder = temp.Path;
    fs::create_directories(folder / "cache");
    std::ofstream(folder / "dejavu.conf") << "<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>"
                                          << (folder / "cache").string() << "</cachedir></fontconfig>\n";
    std::ofstream(folder / "none.conf") << "<fontconfig><cachedir>" << (folder / "cache").string() << "</cachedir></fontconfig>\n";
    std::ofstream(folder / "no-card.conf") << "pcm.!default { type hw; card 7 }\n";
    const struct {
        const char* Name;
        std::map<std::string, std::string> Environment;
        bool MessageSeen;
    } cases[] = {
        // A face without kana draws the default message as missing-glyph boxes.
        {"no Japanese face", {{"FONTCONFIG_FILE", (folder / "dejavu.conf").string()}}, true},
        {"no face at all", {{"FONTCONFIG_FILE", (folder / "none.conf").string()}}, false},
        {"no sound device", {{"ALSA_CONFIG_PATH", (folder / "no-card.conf").string()}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TVirtualDesktop desktop(800, 600, false);
        auto grelin = StartOn(desktop, Settings(4, 1), c.Environment);
        desktop.Click(400, 300);
        const TPicture screen = desktop.CaptureWhenStill([&](const TPicture& p) { return p.Lit() == c.MessageSeen; });
        const bool lit = std::any_of(screen.Pixels.begin(), screen.Pixels.end(), [](std::uint32_t pixel) { return pixel != 0; });
        EXPECT_EQ(lit, c.MessageSeen);
        ExpectCleanClose(*grelin);
    }
}

TEST(DesktopFaults, ServerGoingAwayEndsTheProgramWithAnError) {
    for (int waitTime : {1, 200}) {
        SCOPED_TRACE(waitTime);
        TVirtualDesktop desktop(640, 480, false);
        auto grelin = StartOn(desktop, Settings(4, waitTime));
        const TPicture start = desktop.Capture();
        desktop.Click(320, 240);
        ASSERT_TRUE(WaitUntil(5s, [&] { return desktop.Capture() != start; }));
        desktop.EndServer();
        const std::optional<int> status = grelin->WaitExit(3s);
        ASSERT_TRUE(status.has_value()) << "still running";
        EXPECT_NE(*status, 0);
        const std::string errors = grelin->Errors();
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find("lost the connection to display"), std::string::npos) << errors;
    }
}

TEST(DesktopFaults, StormOfClicksAndKeysChangesNothing) {
    TVirtualDesktop desktop(640, 480, true);
    auto grelin = StartOn(desktop, Settings(4, 120));
    const TPicture start = desktop.Capture();
    desktop.Click(320, 240);
    std::vector<TPicture> frames;
    for (int round = 0; round < 30; ++round) {
        for (int n = 0; n < 10; ++n) desktop.Click((round * 97 + n * 31) % 640, (round * 53 + n * 17) % 480);
        desktop.PressKeys({"Escape"});
        desktop.PressKeys({"Return"});
        desktop.PressKeys({"space"});
        desktop.PressKeys({"Control_L", "c"});
        TPicture frame = desktop.Capture();
        if (frame != start) frames.push_back(std::move(frame));
    }
    EXPECT_TRUE(desktop.PointerIsBlank());
    ExpectCleanClose(*grelin);
    ASSERT_GE(frames.size(), 3u);
    for (const TPicture& frame : frames) ExpectFrameFollowsThePhysics(frame);
}

// A minute a frame: the close request is answered at once, in the middle of the wait.
TEST(DesktopFaults, CloseDuringALongWaitEndsTheProgramAtOnce) {
    TVirtualDesktop desktop(640, 480, false);
    auto grelin = StartOn(desktop, Settings(4, 60000));
    const TPicture start = desktop.Capture();
    desktop.Click(320, 240);
    // The first two frames follow each other at once; then each waits its minute.
    ASSERT_EQ(desktop.CaptureChanges(start, 1, 5s).size(), 1u);
    ExpectCleanClose(*grelin);
}

// Without a window manager a window that keeps itself on top (a screen locker raises itself
// whenever it is covered) is left on top; an ordinary window is covered again.
TEST(DesktopFaults, WithoutAWindowManagerOnlyOrdinaryWindowsAreCoveredAgain) {
    for (const bool locker : {true, false}) {
        SCOPED_TRACE(locker ? "a screen locker" : "an ordinary window");
        TVirtualDesktop desktop(640, 480, false);
        auto grelin = StartOn(desktop, std::nullopt);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = locker ? True : False;
        attributes.background_pixel = 0x0000FF;
        attributes.event_mask = VisibilityChangeMask;
        const Window other = XCreateWindow(desktop.Dpy, DefaultRootWindow(desktop.Dpy), 0, 0, 640, 480, 0, CopyFromParent,
                                           InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
        XMapRaised(desktop.Dpy, other);
        XSync(desktop.Dpy, False);
        if (!locker) {
            EXPECT_TRUE(WaitUntil(5s, [&] { return desktop.Capture() == desktop.Pattern(); }));
            XDestroyWindow(desktop.Dpy, other);
            ExpectCleanClose(*grelin);
            continue;
        }
        // The program handles the close request after the locker's covering it: a raise it made
        // would have reached the server before its window went.
        ExpectCleanClose(*grelin);
        XSync(desktop.Dpy, False);
        int covered = 0;
        for (XEvent event; XCheckTypedWindowEvent(desktop.Dpy, other, VisibilityNotify, &event);) {
            covered += event.xvisibility.state != VisibilityUnobscured ? 1 : 0;
        }
        EXPECT_EQ(covered, 0) << "the program raised itself over the locker";
        XDestroyWindow(desktop.Dpy, other);
    }
}

}  // namespace

namespace {

// The message is drawn again on every idle call, a thousand times a second at WaitTime 1:
// anything kept per call would show. GRELIN_LONG_RUN_SECONDS makes the run longer.
TEST(LongRun, MessagePhaseKeepsItsMemory) {
#if defined(GRELIN_SANITIZED)
    GTEST_SKIP() << "AddressSanitizer holds freed memory back; LeakSanitizer checks this build instead";
#endif
    const char* seconds = std::getenv("GRELIN_LONG_RUN_SECONDS");
    const auto duration = std::chrono::seconds(seconds != nullptr ? std::atoi(seconds) : 20);
    TVirtualDesktop desktop(800, 600, false);
    auto grelin = StartOn(desktop, Settings(4, 1));
    desktop.Click(400, 300);
    desktop.CaptureWhenStill(&TPicture::Lit);
    const long settled = ProcessStatusKb(grelin->Pid(), "VmRSS");
    long highest = settled;
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end && grelin->Running()) {
        SleepFor(1s);
        highest = std::max(highest, ProcessStatusKb(grelin->Pid(), "VmRSS"));
    }
    EXPECT_GT(settled, 0);
    EXPECT_LE(highest - settled, 512) << "grew from " << settled << " kB";
    std::printf("resident memory over %lld s of messages: %ld kB after the show, %ld kB at most\n",
                static_cast<long long>(duration.count()), settled, highest);
    ExpectCleanClose(*grelin);
}

}  // namespace

namespace {

// A 16-bit screen is one the program cannot copy: it says so in its error box and, once the
// box is dismissed, ends instead of staying on invisibly.
TEST(DesktopFaults, UnsupportedScreenShowsTheErrorBoxAndEnds) {
    TVirtualDesktop desktop(640, 480, true, {}, 16);
    TGrelin grelin(Linux, desktop, std::nullopt);
    ASSERT_TRUE(grelin.WaitForWindow()) << grelin.Errors();
    char* title = nullptr;
    XFetchName(desktop.Dpy, grelin.FindWindow(), &title);
    EXPECT_STREQ(title, "Grelin");
    if (title != nullptr) XFree(title);
    // The box is drawn in the screen's own pixel format: its face is light grey.
    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(desktop.Dpy, grelin.FindWindow(), DefaultRootWindow(desktop.Dpy), 4, 4, &x, &y, &child);
    EXPECT_TRUE(WaitUntil(5s, [&] {
        const std::uint32_t face = desktop.Capture().At(x, y);
        return std::abs(static_cast<int>(face >> 16) - 0xF0) <= 8 && std::abs(static_cast<int>(face >> 8 & 0xFF) - 0xF0) <= 8 &&
               std::abs(static_cast<int>(face & 0xFF) - 0xF0) <= 8;
    }));
    EXPECT_TRUE(grelin.Running());
    desktop.PressKeys({"Return"});
    EXPECT_EQ(grelin.WaitExit(5s), std::optional<int>(0));
}

}  // namespace

namespace {

// Screens that change: on a real Xorg server (dummy video driver), whose RandR can resize the
// screen and split it into monitors.

// A 1280 x 480 screen split into two monitors side by side, the primary one on the right.
void SplitIntoTwoMonitors(TVirtualDesktop& desktop) {
    desktop.RandR({"--newmode", "1280x480", "40.0", "1280", "1328", "1360", "1440", "480", "483", "488", "494"});
    desktop.RandR({"--addmode", "DUMMY0", "1280x480"});
    desktop.RandR({"--output", "DUMMY0", "--mode", "1280x480", "--fb", "1280x480"});
    desktop.RandR({"--setmonitor", "*right", "640/100x480/100+640+0", "none"});
    desktop.RandR({"--setmonitor", "left", "640/100x480/100+0+0", "none"});
    ASSERT_EQ(std::tuple(desktop.Width, desktop.Height), std::tuple(1280, 480));
}

// Two monitors side by side, the primary one on the right: only it is copied and covered.
TEST(DesktopScreens, OnlyThePrimaryMonitorIsCopiedAndCovered) {
    TVirtualDesktop desktop(TVirtualDesktop::TXorgDummy{});
    SplitIntoTwoMonitors(desktop);
    auto grelin = StartOn(desktop, Settings(4, 150));
    EXPECT_EQ(grelin->FindWindows().size(), 1u);
    EXPECT_EQ(PlaceOf(desktop, grelin->FindWindow()), std::tuple(640, 0, 640, 480));

    const TPicture start = desktop.Capture();
    desktop.Click(960, 240);
    const std::vector<TPicture> frames = desktop.CaptureChanges(start, 3, 5s);
    ExpectCleanClose(*grelin);
    ASSERT_GE(frames.size(), 3u);
    for (const TPicture& frame : frames) {
        // The left monitor keeps the desktop; the right one shows blocks of its own picture only.
        for (int row = 0; row < 480; ++row) {
            for (int column = 0; column < 640; ++column) ASSERT_EQ(frame.At(column, row), PatternPixel(1280, column, row)) << column << "," << row;
        }
        ExpectFrameFollowsThePhysics(MonitorFrame(frame, 640));
    }
}

// With Monitors=All each monitor has a window of its own, over its own picture. A click on the
// one that is not primary starts the show on both, each from its own picture and in step; the
// message stands on both, and the close command to either window ends the program with 0. With
// no window manager and under openbox.
TEST(DesktopScreens, EveryMonitorIsCoveredWithItsOwnPictureWhenTheSettingsSayAll) {
    for (const bool windowManager : {false, true}) {
        SCOPED_TRACE(windowManager ? "openbox" : "no window manager");
        TVirtualDesktop desktop(TVirtualDesktop::TXorgDummy{});
        SplitIntoTwoMonitors(desktop);
        if (windowManager) desktop.StartWindowManager();
        if (windowManager) desktop.WaitForWindowManager();
        auto grelin = StartOn(desktop, Settings(4, 50) + "PrintString=Grelin\nMonitors=All\n");
        ASSERT_TRUE(WaitUntil(10s, [&] { return grelin->FindWindows().size() == 2; })) << grelin->Errors();
        std::vector<std::tuple<int, int, int, int>> places;
        for (const Window window : grelin->FindWindows()) places.push_back(PlaceOf(desktop, window));
        std::ranges::sort(places);
        EXPECT_EQ(places, (std::vector<std::tuple<int, int, int, int>>{{0, 0, 640, 480}, {640, 0, 640, 480}}));
        const TPicture start = desktop.Pattern();
        EXPECT_TRUE(WaitUntil(5s, [&] { return desktop.Capture() == start; })) << "the first pictures are not the desktop";

        desktop.Click(320, 240);
        ExpectTwoMonitorShow(desktop.CaptureChanges(start, 3, 5s), start);
        ExpectMessageOnTwoMonitors(desktop.CaptureWhenStill(&TPicture::Lit));
        const std::vector<Window> windows = grelin->FindWindows();
        ASSERT_EQ(windows.size(), 2u);
        const Window left = std::get<0>(PlaceOf(desktop, windows[0])) == 0 ? windows[0] : windows[1];
        grelin->RequestClose(left);
        EXPECT_EQ(grelin->WaitExit(5s), std::optional<int>(0));
        EXPECT_EQ(grelin->Errors(), "");
    }
}

// The screen shrinks during the show: the program goes on, and the message stays where the
// size at start put it.
TEST(DesktopScreens, ScreenChangingSizeDuringTheShow) {
    TVirtualDesktop desktop(TVirtualDesktop::TXorgDummy{});
    auto grelin = StartOn(desktop, Settings(4, 30));
    const TPicture start = desktop.Capture();
    desktop.Click(400, 300);
    ASSERT_TRUE(WaitUntil(5s, [&] { return desktop.Capture() != start; }));
    desktop.RandR({"--output", "DUMMY0", "--mode", "640x480", "--fb", "640x480"});
    ASSERT_EQ(std::tuple(desktop.Width, desktop.Height), std::tuple(640, 480));
    const auto [left, top, right, bottom] = desktop.CaptureWhenStill(&TPicture::Lit).LitBounds();
    EXPECT_GE(left, 150);
    EXPECT_LE(left, 160);
    EXPECT_GE(top, 400);
    EXPECT_TRUE(grelin->Running());
    ExpectCleanClose(*grelin);
}

}  // namespace
