// The Windows build under Wine, inside Xvfb with openbox, as a user would run it.

#include <gtest/gtest.h>

#include "VirtualDesktop.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

namespace {

namespace fs = std::filesystem;

// One Wine prefix for the whole run: made once (it takes seconds), ended with the run.
class TWinePrefix : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("WINEDEBUG", "-all", 1);
        setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
        if (std::getenv("WINEPREFIX") == nullptr) {
            std::string pattern = (fs::temp_directory_path() / "grelin-wine-XXXXXX").string();
            Made = mkdtemp(pattern.data());
            setenv("WINEPREFIX", Made.c_str(), 1);
            TProcess boot({"wineboot", "-i"}, {{"DISPLAY", ""}});
            ASSERT_EQ(boot.WaitExit(180s), std::optional<int>(0));
        }
        // The message's face, as a Japanese Windows has it.
        for (const char* face : {"MS PGothic", "ＭＳ Ｐゴシック"}) {
            TProcess font({"wine", "reg", "add", "HKCU\\Software\\Wine\\Fonts\\Replacements", "/v", face, "/d", "IPAPGothic", "/f"},
                          {{"DISPLAY", ""}, {"LC_ALL", "C.UTF-8"}});
            font.WaitExit(60s);
        }
        // Until the server made without a display has ended, new programs would join it and
        // draw nowhere; waiting also keeps the first sound from stalling.
        TProcess settle({"wineserver", "-w"}, {});
        settle.WaitExit(180s);
    }
    void TearDown() override {
        TProcess({"wineserver", "-k"}, {}).WaitExit(30s);
        if (!Made.empty()) fs::remove_all(Made);
    }

private:
    fs::path Made;
};

const auto* const Prefix = ::testing::AddGlobalTestEnvironment(new TWinePrefix);

// Wine's first start in a new prefix takes a while.
constexpr auto StartTimeout = 60s;

const TProgram Windows{GRELIN_WINDOWS_EXE, "grelin.exe", {"wine"}, "grelin.exe"};

// Wine hands a click to the window only once its own picture of the window has caught up with
// the X server's, which may be a moment after the window shows; until the show starts, the
// click is given again, as a user would.
void ClickUntilTheShowStarts(const TVirtualDesktop& desktop) {
    const TPicture before = desktop.Capture();
    for (int click = 0; click < 10; ++click) {
        desktop.Click(desktop.Width / 2, desktop.Height / 2);
        if (WaitUntil(3s, [&] { return desktop.Capture() != before; })) return;
    }
    ADD_FAILURE() << "no click started the show";
}

struct WindowsDesktop : ::testing::Test {
    // Every Wine process of a test ends with it; the next test has a server of its own.
    void TearDown() override { TProcess({"wineserver", "-k"}, {}).WaitExit(30s); }
};

TEST_F(WindowsDesktop, ShowsTheDesktopExplodesItAndClosesOnAltF4) {
    TVirtualDesktop desktop(640, 480, true);
    desktop.ShowPatternWindow();
    // Settings through the Windows profile reader: CRLF lines, names in another case.
    TGrelin grelin(Windows, desktop, "[grelin]\r\nblocksize=8\r\nWaitTime=60\r\nPrintString=Wine\r\n");
    ASSERT_TRUE(grelin.WaitForWindow(StartTimeout)) << grelin.Errors();
    EXPECT_TRUE(WaitUntil(10s, [&] { return desktop.Capture() == desktop.Pattern(); }));

    const TPicture start = desktop.Capture();
    ClickUntilTheShowStarts(desktop);
    std::vector<TPicture> frames = desktop.CaptureChanges(start, 3, 5s);
    ASSERT_GE(frames.size(), 3u);
    for (const TPicture& frame : frames) ExpectFrameFollowsThePhysics(frame, 8);

    const auto [left, top, right, bottom] = desktop.CaptureWhenStill(&TPicture::Lit).LitBounds();
    EXPECT_GE(left, 120);
    EXPECT_LE(left, 130);
    EXPECT_GE(top, 320);
    EXPECT_LE(bottom, 400);
    EXPECT_LT(right - left, 200) << "the four letters of the settings file, not the default message";

    desktop.PressKeys({"Alt_L", "F4"});
    EXPECT_EQ(grelin.WaitExit(10s), std::optional<int>(0));
}

// On a 21:9 screen the message's place, half the width down, lies below the screen: the message
// moves up the least that brings it wholly on.
TEST_F(WindowsDesktop, OnAWideScreenTheMessageMovesUpOntoIt) {
    TVirtualDesktop desktop(2560, 1080, true);
    desktop.ShowPatternWindow();
    TGrelin grelin(Windows, desktop, "[Grelin]\r\nWaitTime=1\r\nPrintString=Wine\r\n");
    ASSERT_TRUE(grelin.WaitForWindow(StartTimeout)) << grelin.Errors();
    EXPECT_TRUE(WaitUntil(10s, [&] { return desktop.Capture() == desktop.Pattern(); }));
    ClickUntilTheShowStarts(desktop);
    const auto [left, top, right, bottom] = desktop.CaptureWhenStill(&TPicture::Lit).LitBounds();
    EXPECT_GE(left, 270);
    EXPECT_LE(left, 280);
    EXPECT_GE(top, 1080 - 80);
    EXPECT_LT(right - left, 200);
    desktop.PressKeys({"Alt_L", "F4"});
    EXPECT_EQ(grelin.WaitExit(10s), std::optional<int>(0));
}

// A minute a frame: the close is answered in the middle of the wait after the second frame.
TEST_F(WindowsDesktop, CloseDuringALongWaitEndsTheProgramAtOnce) {
    TVirtualDesktop desktop(640, 480, true);
    desktop.ShowPatternWindow();
    TGrelin grelin(Windows, desktop, "[Grelin]\r\nWaitTime=60000\r\n");
    ASSERT_TRUE(grelin.WaitForWindow(StartTimeout)) << grelin.Errors();
    EXPECT_TRUE(WaitUntil(10s, [&] { return desktop.Capture() == desktop.Pattern(); }));
    ClickUntilTheShowStarts(desktop);
    desktop.PressKeys({"Alt_L", "F4"});
    EXPECT_EQ(grelin.WaitExit(10s), std::optional<int>(0));
}

// Without a window manager nothing carries out a maximize: the window covers the screen all
// the same, at every start.
TEST_F(WindowsDesktop, WithoutAWindowManagerTheWindowCoversTheScreenAndClosesWithZero) {
    TVirtualDesktop desktop(640, 480, false);
    desktop.ShowPatternWindow();
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        TGrelin grelin(Windows, desktop, std::nullopt);
        ASSERT_TRUE(grelin.WaitForWindow(StartTimeout)) << grelin.Errors();
        XWindowAttributes attributes{};
        Window child = 0;
        int x = -1, y = -1;
        ASSERT_TRUE(XGetWindowAttributes(desktop.Dpy, grelin.FindWindow(), &attributes));
        XTranslateCoordinates(desktop.Dpy, grelin.FindWindow(), DefaultRootWindow(desktop.Dpy), 0, 0, &x, &y, &child);
        EXPECT_EQ(std::tuple(x, y, attributes.width, attributes.height), std::tuple(0, 0, 640, 480));
        EXPECT_TRUE(WaitUntil(10s, [&] { return desktop.Capture() == desktop.Pattern(); }));
        grelin.RequestClose();
        EXPECT_EQ(grelin.WaitExit(10s), std::optional<int>(0));
    }
}

// Two monitors side by side, two outputs of Xorg's dummy driver, which Wine takes for Windows'
// monitors: the primary one on the right, so that the other lies left of Windows' origin, at
// negative places. With Monitors=All each has a window of its own over its own picture; a click on
// the left one starts the show on both, each from its own picture and in step; the message
// stands on each, and the close command to the left window ends the program with 0.
TEST_F(WindowsDesktop, EveryMonitorIsCoveredWithItsOwnPictureWhenTheSettingsSayAll) {
    TVirtualDesktop desktop(TVirtualDesktop::TXorgDummy{});
    desktop.RandR({"--output", "DUMMY0", "--mode", "640x480", "--primary"});
    desktop.RandR({"--addmode", "DUMMY1", "640x480"});
    desktop.RandR({"--output", "DUMMY1", "--mode", "640x480", "--left-of", "DUMMY0"});
    // Wine takes the outputs as the server last probed them, and the dummy driver's new one is
    // there only after a full query, as a display settings tool makes it. Wine's programs then
    // read the monitors that its desktop process has written down, and the first program of a new
    // Wine server may read them before that process has written this display's: a user's session
    // has it running already, and here a first start of the program, ended at once, starts it.
    // Without either step Wine lists one monitor.
    desktop.RandR({});
    {
        TGrelin first(Windows, desktop, std::nullopt);
        ASSERT_TRUE(first.WaitForWindow(StartTimeout)) << first.Errors();
        first.RequestClose();
        ASSERT_EQ(first.WaitExit(10s), std::optional<int>(0));
    }
    ASSERT_EQ(std::tuple(desktop.Width, desktop.Height), std::tuple(1280, 480));
    desktop.ShowPattern();
    TGrelin grelin(Windows, desktop, "[Grelin]\r\nWaitTime=50\r\nPrintString=Grelin\r\nMonitors=All\r\n");
    ASSERT_TRUE(WaitUntil(StartTimeout, [&] { return grelin.FindWindows().size() == 2; })) << grelin.Errors();
    std::vector<std::tuple<int, int, int, int>> places;
    for (const Window window : grelin.FindWindows()) places.push_back(PlaceOf(desktop, window));
    std::ranges::sort(places);
    EXPECT_EQ(places, (std::vector<std::tuple<int, int, int, int>>{{0, 0, 640, 480}, {640, 0, 640, 480}}));
    const TPicture start = desktop.Pattern();
    EXPECT_TRUE(WaitUntil(10s, [&] { return desktop.Capture() == start; })) << "the first pictures are not the desktop";

    // As in ClickUntilTheShowStarts, on the left monitor.
    ASSERT_TRUE(WaitUntil(30s, [&] {
        desktop.Click(320, 240);
        return WaitUntil(3s, [&] { return desktop.Capture() != start; });
    })) << "no click started the show";
    ExpectTwoMonitorShow(desktop.CaptureChanges(start, 3, 5s), start);
    ExpectMessageOnTwoMonitors(desktop.CaptureWhenStill(&TPicture::Lit));
    const std::vector<Window> windows = grelin.FindWindows();
    ASSERT_EQ(windows.size(), 2u);
    grelin.RequestClose(std::get<0>(PlaceOf(desktop, windows[0])) == 0 ? windows[0] : windows[1]);
    EXPECT_EQ(grelin.WaitExit(10s), std::optional<int>(0));
}

// Under the Japanese code page the default message is the Shift-JIS text, and a program
// whose name and folder hold the byte 0x5C as the second half of a character ("ソ" is 0x83
// 0x5C) still finds the settings file beside it.
TEST_F(WindowsDesktop, JapaneseCodePageFindsTheSettingsAndDrawsTheDefaultMessage) {
    // The default message is too wide to start at its place, 120 pixels across: it moves left,
    // wholly on the screen.
    const struct {
        std::optional<std::string> Settings;
        int LeastWidth, MostWidth, LeastLeft;
    } cases[] = {
        {"[Grelin]\nWaitTime=1\nPrintString=OK\n", 10, 150, 120},
        {"[Grelin]\nWaitTime=1\n", 450, 639, 1},
    };
    const TProgram japanese{GRELIN_WINDOWS_EXE, "ソ.exe", {"wine"}, "Form1"};
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.Settings);
        TVirtualDesktop desktop(640, 480, true);
        desktop.ShowPatternWindow();
        TGrelin grelin(japanese, desktop, c.Settings, {{"LC_ALL", "ja_JP.UTF-8"}}, "ソ");
        ASSERT_TRUE(grelin.WaitForWindow(StartTimeout)) << grelin.Errors();
        ClickUntilTheShowStarts(desktop);
        const auto [left, top, right, bottom] = desktop.CaptureWhenStill(&TPicture::Lit).LitBounds();
        EXPECT_GE(left, c.LeastLeft);
        EXPECT_LT(left, 130);
        EXPECT_GE(top, 320);
        EXPECT_GE(right - left, c.LeastWidth);
        EXPECT_LE(right - left, c.MostWidth);
        desktop.PressKeys({"Alt_L", "F4"});
        EXPECT_EQ(grelin.WaitExit(10s), std::optional<int>(0));
        TProcess({"wineserver", "-k"}, {}).WaitExit(30s);
    }
}

// The default message is Shift-JIS text: under an English code page it reads as the same twelve
// characters, in the same Japanese face, as under the Japanese one. On a screen narrower than
// the message it stands on two lines, wholly on the screen.
TEST_F(WindowsDesktop, TheDefaultMessageReadsTheSameUnderEveryCodePage) {
    std::optional<TPicture> underJapanese;
    for (const char* locale : {"ja_JP.UTF-8", "en_US.UTF-8"}) {
        SCOPED_TRACE(locale);
        TVirtualDesktop desktop(480, 640, true);
        desktop.ShowPatternWindow();
        TGrelin grelin(Windows, desktop, "[Grelin]\nWaitTime=1\n", {{"LC_ALL", locale}});
        ASSERT_TRUE(grelin.WaitForWindow(StartTimeout)) << grelin.Errors();
        ClickUntilTheShowStarts(desktop);
        const TPicture shown = desktop.CaptureWhenStill(&TPicture::Lit);
        const auto [left, top, right, bottom] = shown.LitBounds();
        EXPECT_GE(left, 0);
        EXPECT_LT(left, 120);
        EXPECT_GE(top, 240);
        EXPECT_GT(bottom - top, 80) << "not on two lines";
        EXPECT_LT(bottom, 240 + 2 * 60);
        if (underJapanese) {
            EXPECT_TRUE(shown == *underJapanese) << "other glyphs than under the Japanese code page";
        } else {
            underJapanese = shown;
        }
        desktop.PressKeys({"Alt_L", "F4"});
        EXPECT_EQ(grelin.WaitExit(10s), std::optional<int>(0));
        TProcess({"wineserver", "-k"}, {}).WaitExit(30s);
    }
}

// What Windows reads from the executable before it starts it: the manifest, which asks for every
// monitor's real pixels and names the systems the program was made for, and the product's name
// and version for its properties.
TEST(WindowsExecutable, CarriesItsManifestAndVersion) {
    std::ifstream file(GRELIN_WINDOWS_EXE, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    for (const char* part : {"<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2",
                             "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>",
                             "<requestedExecutionLevel level=\"asInvoker\"", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
        EXPECT_NE(bytes.find(part), std::string::npos) << part;
    }
    // Version strings are UTF-16: each name, then its value after the padding to 32 bits.
    const auto utf16 = [](std::string_view text) {
        std::string wide;
        for (char c : text) wide += {c, '\0'};
        return wide;
    };
    const auto value = [&](std::string_view name) {
        std::size_t at = bytes.find(utf16(name) + std::string(2, '\0'));
        if (at == std::string::npos) return std::string("(missing)");
        at += 2 * name.size() + 2;
        while (at + 1 < bytes.size() && bytes[at] == '\0' && bytes[at + 1] == '\0') at += 2;
        std::string text;
        for (; at + 1 < bytes.size() && (bytes[at] != '\0' || bytes[at + 1] != '\0'); at += 2) text += bytes[at];
        return text;
    };
    EXPECT_EQ(value("ProductName"), "Grelin");
    EXPECT_EQ(value("ProductVersion"), GRELIN_VERSION);
    EXPECT_EQ(value("FileVersion"), GRELIN_VERSION);
    EXPECT_EQ(value("FileDescription"), "Grelin desktop prank");
}

// At 144 dots per inch the program sees the real pixels and draws its message at 40 points of
// that density: half as tall again as at 96.
TEST_F(WindowsDesktop, AtAHigherDensityTheMessageIsDrawnForIt) {
    std::map<int, int> heights;
    for (const int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        TProcess density({"wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                          std::to_string(dpi), "/f"},
                         {{"DISPLAY", ""}});
        ASSERT_EQ(density.WaitExit(60s), std::optional<int>(0));
        TProcess({"wineserver", "-k"}, {}).WaitExit(30s);
        TVirtualDesktop desktop(1024, 768, true);
        desktop.ShowPatternWindow();
        TGrelin grelin(Windows, desktop, "[Grelin]\r\nWaitTime=1\r\nPrintString=Wine\r\n");
        ASSERT_TRUE(grelin.WaitForWindow(StartTimeout)) << grelin.Errors();
        EXPECT_TRUE(WaitUntil(10s, [&] { return desktop.Capture() == desktop.Pattern(); })) << "not the desktop in its own pixels";
        ClickUntilTheShowStarts(desktop);
        const auto [left, top, right, bottom] = desktop.CaptureWhenStill(&TPicture::Lit).LitBounds();
        EXPECT_GE(left, 192);
        EXPECT_GE(top, 512);
        heights[dpi] = bottom - top;
        desktop.PressKeys({"Alt_L", "F4"});
        EXPECT_EQ(grelin.WaitExit(10s), std::optional<int>(0));
    }
    TProcess({"wine", "reg", "delete", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/f"}, {{"DISPLAY", ""}}).WaitExit(60s);
    EXPECT_GE(heights[144] * 10, heights[96] * 14);
    EXPECT_LE(heights[144] * 10, heights[96] * 16);
}

// The user's own window under the show is made active, as Alt+Tab or a click on the task bar
// makes it (the window manager is asked as a pager asks it, for the user): the show stays above
// it. (It also asks for the keyboard back; Wine's window manager keeps it with the window it
// made active, as Windows does where its rules refuse the foreground.)
TEST_F(WindowsDesktop, WhenTheUsersWindowIsMadeActiveTheShowStaysAboveIt) {
    TVirtualDesktop desktop(640, 480, true);
    desktop.ShowPatternWindow();
    // An ordinary program's window, which asks to be told of the close command.
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x00FF00;
    const Window own = XCreateWindow(desktop.Dpy, DefaultRootWindow(desktop.Dpy), 100, 100, 300, 200, 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWBackPixel, &attributes);
    XStoreName(desktop.Dpy, own, "own");
    Atom close = XInternAtom(desktop.Dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(desktop.Dpy, own, &close, 1);
    XMapRaised(desktop.Dpy, own);
    XSync(desktop.Dpy, False);
    ASSERT_TRUE(WaitUntil(10s, [&] { return desktop.ClientStacking().size() == 2; }));

    TGrelin grelin(Windows, desktop, "[Grelin]\r\nWaitTime=1\r\nPrintString=Wine\r\n");
    ASSERT_TRUE(grelin.WaitForWindow(StartTimeout)) << grelin.Errors();
    ClickUntilTheShowStarts(desktop);
    const TPicture message = desktop.CaptureWhenStill(&TPicture::Lit);

    desktop.Activate(own, 2);
    ASSERT_TRUE(WaitUntil(10s, [&] { return desktop.ActiveWindow() == own; })) << "the user's window was not made active";
    EXPECT_EQ(desktop.CaptureWhenStill(), message) << "the show is not on top";
    grelin.RequestClose();
    EXPECT_EQ(grelin.WaitExit(10s), std::optional<int>(0));
}

}  // namespace
