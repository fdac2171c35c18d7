// The program as a user runs it on a Wayland desktop: headless sway, GNOME Shell and KWin, each
// with its Screenshot portal.

#include <gtest/gtest.h>

#include "VirtualDesktop.h"
#include "WaylandSession.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string Settings(int blockSize, int waitTime) {
    return "[Grelin]\nBlockSize=" + std::to_string(blockSize) + "\nWaitTime=" + std::to_string(waitTime) + "\n";
}

// A picture in which every pixel tells where it came from, as on the X11 test desktops.
TPicture Pattern(int width, int height) {
    TPicture picture{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) picture.Pixels[static_cast<std::size_t>(y) * width + x] = PatternPixel(width, x, y);
    }
    return picture;
}

// A picture that compresses badly, as a photograph does.
TPicture Noise(int width, int height) {
    std::mt19937 random(7);
    TPicture picture{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    for (std::uint32_t& pixel : picture.Pixels) pixel = random() & 0xffffff;
    return picture;
}

// The program, copied into a folder of its own that the session's user can read, with the
// settings file beside it, and started on the session's desktop.
class TWaylandGrelin {
public:
    // The program goes into `folder` where one is given, else into one of its own.
    TWaylandGrelin(const TWaylandSession& session, std::optional<std::string> settings,
                   const std::map<std::string, std::string>& environment = {}, const fs::path& folder = {}) {
        std::string pattern = (fs::temp_directory_path() / "grelin-wayland-XXXXXX").string();
        Folder = folder.empty() ? fs::path(mkdtemp(pattern.data())) : folder;
        chmod(Folder.c_str(), 0755);
        fs::copy_file(ProgramUnderTest(GRELIN_BINARY), Folder / "grelin");
        if (settings) std::ofstream(Folder / "Grelin.ini", std::ios::binary) << *settings;
        Process = session.Run({(Folder / "grelin").string()}, environment, Folder / "output.txt");
    }
    ~TWaylandGrelin() {
        Process.reset();
        fs::remove_all(Folder);
    }
    std::string Errors() const {
        std::ifstream file(Folder / "output.txt");
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    fs::path Folder;
    std::unique_ptr<TProcess> Process;
};

// One of the Python helpers beside these tests (tests/wayland), run as the session's user, with
// what it prints kept in a file of its own. The script is handed over as text: the source folder
// may be closed to the session's user.
class TSessionHelper {
public:
    TSessionHelper(const TWaylandSession& session, const std::string& script, const std::vector<std::string>& arguments) {
        std::ifstream file(fs::path(GRELIN_SOURCE_DIR) / "tests" / "wayland" / script);
        std::vector<std::string> argv = {"/usr/bin/python3", "-c", std::string(std::istreambuf_iterator<char>(file), {})};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        Process = session.Run(argv, {}, Folder.Path / "output.txt");
    }
    std::string Output() const {
        std::ifstream file(Folder.Path / "output.txt");
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // Whether it has printed `word` within the time.
    bool Says(const std::string& word, std::chrono::milliseconds timeout = 10s) const {
        return WaitUntil(timeout, [&] { return Output().find(word) != std::string::npos; });
    }

private:
    TTempFolder Folder;

public:
    std::unique_ptr<TProcess> Process;
};

// The package's desktop file in `applications`, naming the program in `program` as the installed
// one names /usr/lib/grelin/grelin.
void WriteDesktopFile(const TTempFolder& applications, const TTempFolder& program) {
    std::ifstream entry(fs::path(GRELIN_SOURCE_DIR) / "resources" / "grelin.desktop");
    const std::string desktopFile((std::istreambuf_iterator<char>(entry)), {});
    std::ofstream(applications.Path / "grelin.desktop")
        << std::regex_replace(desktopFile, std::regex("Exec=.*"), "Exec=" + (program.Path / "grelin").string());
}

// The picture as raw bytes (red, green and blue a pixel, rows from the top) in a file of `folder`
// that the session's user can read, as picture-portal.py takes it.
fs::path RawPictureFile(const TTempFolder& folder, const TPicture& picture) {
    fs::permissions(folder.Path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    const fs::path raw = folder.Path / "picture.rgb";
    {
        std::ofstream file(raw, std::ios::binary);
        for (const std::uint32_t pixel : picture.Pixels) file.put(char(pixel >> 16)).put(char(pixel >> 8)).put(char(pixel));
    }
    fs::permissions(raw, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    return raw;
}

bool Fullscreen(const TWaylandWindow& window) { return window.Fullscreen; }

// Pictures of the screen that differ from `start` and from each other, up to `count`.
std::vector<TPicture> CaptureChanges(TWaylandSession& session, const TPicture& start, std::size_t count) {
    std::vector<TPicture> pictures;
    WaitUntil(10s, [&] {
        TPicture picture = session.Capture();
        if (picture != start && (pictures.empty() || picture != pictures.back())) pictures.push_back(std::move(picture));
        return pictures.size() >= count;
    });
    return pictures;
}

// The screen once it has stopped changing for longer than a frame and `wanted` holds for it.
TPicture CaptureWhenStill(TWaylandSession& session, const std::function<bool(const TPicture&)>& wanted) {
    return StillPicture([&] { return session.Capture(); }, wanted);
}

void ExpectCleanClose(TWaylandSession& session, TWaylandGrelin& grelin) {
    EXPECT_TRUE(session.Kill("grelin"));
    EXPECT_EQ(grelin.Process->WaitExit(10s), std::optional<int>(0));
    EXPECT_EQ(grelin.Errors(), "");
}

// The program copies the screen straight from sway, which needs no portal: these sessions
// give it no session bus at all. The portal still copies it where the compositor will not, as
// GRELIN_SCREEN_COPY=portal makes it here.
const std::map<std::string, std::string> DirectCopy = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}};
const std::map<std::string, std::string> PortalCopy = {{"GRELIN_SCREEN_COPY", "portal"}};

// GNOME's portal asks the user the first time a program wants a picture, and keeps the answer
// in the permission store; the test gives it beforehand, as the README tells users to.
void AnswerScreenshotQuestion(const TWaylandSession& session, const char* answer) {
    const std::unique_ptr<TProcess> store = session.Run(
        {"gdbus", "call", "--session", "--dest", "org.freedesktop.impl.portal.PermissionStore", "--object-path",
         "/org/freedesktop/impl/portal/PermissionStore", "--method", "org.freedesktop.impl.portal.PermissionStore.SetPermission",
         "screenshot", "true", "screenshot", "", std::string("['") + answer + "']"});
    ASSERT_EQ(store->WaitExit(10s), std::optional<int>(0));
}

struct TShowCase {
    TWaylandDesktop Desktop;
    int Width, Height;
    double Scale;
    const std::map<std::string, std::string>& Copy;
    int MessageX, MessageY, LeastInkHeight, MostInkHeight;
    const char* Message = "Grelin";
};

// The copy, the frames and the message are in the output's own pixels: the window covers the
// output, the first picture is the desktop, the frames move the blocks of that picture as the
// physics says, the pointer is hidden from the click on, the message stands where the screen's
// size puts it, sized for the scale and wholly on the screen, and the close request ends the
// program with 0. phoc, the phone shell's compositor, gives no places in its window list.
void ExpectShowInTheOutputsOwnPixels(const TShowCase& c) {
    const char* desktopName = c.Desktop == TWaylandDesktop::Phoc    ? "phoc"
                              : c.Desktop == TWaylandDesktop::Gnome ? "gnome"
                                                                    : "sway";
    SCOPED_TRACE(std::string(desktopName) + ", " + std::to_string(c.Width) + "x" +
                 std::to_string(c.Height) + ", scale " + std::to_string(c.Scale) +
                 (c.Copy.contains("GRELIN_SCREEN_COPY") ? ", portal" : ", direct"));
    const TPicture pattern = Pattern(c.Width, c.Height);
    // The seat gets its pointer only once the program shows (on phoc it has one that has not
    // moved, and shows none): a pointer drawn into the portal's copy would tell nothing of
    // where its pixels came from.
    TWaylandSession session(c.Width, c.Height, c.Scale, pattern, c.Desktop);
    if (c.Desktop == TWaylandDesktop::Gnome) AnswerScreenshotQuestion(session, "yes");
    // At a fractional scale the background client draws the pattern resampled: the desktop
    // is then what the screen shows, and its pixels no longer tell where they came from.
    const bool wholeScale = c.Scale == std::floor(c.Scale);
    const TPicture desktop = wholeScale ? pattern : session.Capture();

    // A picture of the screen takes time in proportion to its pixels (over a second for
    // 2560x1080 under the sanitizers): the frames are paced so that several pictures fall
    // among them.
    const int waitTime = 100 * std::max(1, c.Width * c.Height / (1024 * 768));
    TWaylandGrelin grelin(session, Settings(4, waitTime) + "PrintString=" + c.Message + "\n", c.Copy);
    const std::optional<TWaylandWindow> window = session.WaitForWindow("grelin", 10s, Fullscreen);
    ASSERT_TRUE(window) << grelin.Errors();
    EXPECT_EQ(window->Name, "Grelin");
    if (c.Desktop != TWaylandDesktop::Phoc) {
        EXPECT_EQ(std::tuple(window->X, window->Y, window->Width, window->Height),
                  std::tuple(0, 0, session.LogicalWidth, session.LogicalHeight));
    }
    EXPECT_TRUE(WaitUntil(5s, [&] { return session.Capture() == desktop; })) << "the first picture is not the desktop";

    // The program takes the new pointer once the seat announces it: a click may come before
    // that, and one after the show has begun does nothing more. A frame, unlike the pointer
    // drawn over the desktop, changes most of the screen.
    ASSERT_TRUE(WaitUntil(5s, [&] {
        session.Click(session.LogicalWidth / 2, session.LogicalHeight / 2);
        const TPicture screen = session.Capture();
        return CountDifferences(screen, desktop) > screen.Pixels.size() / 4;
    }));
    const std::vector<TPicture> frames = CaptureChanges(session, desktop, 3);
    ASSERT_GE(frames.size(), 3u);
    // The pointer, shown again by the click's motion, is hidden by the program from the
    // click on: it is in none of the frames.
    if (wholeScale) {
        for (const TPicture& frame : frames) ExpectFrameFollowsThePhysics(frame);
    }

    const TPicture message = CaptureWhenStill(session, [](const TPicture& p) { return p.Lit() && p.Pixels.front() == 0; });
    const auto [left, top, right, bottom] = message.LitBounds();
    EXPECT_GE(left, c.MessageX);
    EXPECT_LE(left, c.MessageX + 10 * c.Scale);
    EXPECT_GE(top, c.MessageY);
    EXPECT_GE(bottom - top, c.LeastInkHeight) << "the message is not sized for the scale";
    EXPECT_LE(bottom - top, c.MostInkHeight);
    EXPECT_LT(right, message.Width - 1) << "the message runs off the screen";
    EXPECT_LT(bottom, message.Height - 1) << "the message runs off the screen";
    ExpectCleanClose(session, grelin);
}

// At scale 1 and 2, and at the fractional scales 1.25, 1.5 and 1.75, on sway and on phoc.
TEST(WaylandDesktop, ShowFromTheFirstPictureToTheClose) {
    const TShowCase cases[] = {
        {TWaylandDesktop::Sway, 640, 480, 1, DirectCopy, 120, 320, 30, 60},
        {TWaylandDesktop::Sway, 1024, 768, 2, DirectCopy, 192, 512, 60, 120},
        {TWaylandDesktop::Sway, 640, 480, 1, PortalCopy, 120, 320, 30, 60},
        {TWaylandDesktop::Sway, 960, 720, 1.25, DirectCopy, 180, 480, 37, 75},
        {TWaylandDesktop::Sway, 960, 720, 1.5, DirectCopy, 180, 480, 45, 90},
        {TWaylandDesktop::Sway, 1120, 840, 1.75, DirectCopy, 210, 560, 52, 105},
        // Where the message's place would leave any of it off the screen, it moves the least
        // that brings it on (21:9, portrait); wider than the screen, it stands on two lines.
        {TWaylandDesktop::Sway, 2560, 1080, 1, DirectCopy, 270, 1080 - 54, 30, 60, "わははははははははははは"},
        {TWaylandDesktop::Sway, 768, 1024, 1, DirectCopy, 768 - 601, 384, 30, 60, "わははははははははははは"},
        {TWaylandDesktop::Sway, 1024, 768, 2, DirectCopy, 0, 512, 150, 230, "わははははははははははは"},
        {TWaylandDesktop::Phoc, 640, 480, 1, DirectCopy, 120, 320, 30, 60},
        {TWaylandDesktop::Phoc, 1024, 768, 2, DirectCopy, 192, 512, 60, 120},
        {TWaylandDesktop::Phoc, 640, 480, 1, PortalCopy, 120, 320, 30, 60},
    };
    for (const TShowCase& c : cases) ExpectShowInTheOutputsOwnPixels(c);
}

// GNOME's own fractional scale, with the monitor's framebuffers scaled.
TEST(GnomeDesktop, AtAFractionalScaleTheShowIsInTheOutputsOwnPixels) {
    ExpectShowInTheOutputsOwnPixels({TWaylandDesktop::Gnome, 960, 720, 1.25, PortalCopy, 180, 480, 37, 75});
}

// sway keeps a fullscreen window above floating ones: once the show has run, nothing of the
// terminal that floated over the desktop is left on the screen.
TEST(WaylandDesktop, WindowStaysAboveAFloatingWindow) {
    TWaylandSession session(640, 480, 1, Pattern(640, 480));
    session.MovePointer(10, 10);
    const std::unique_ptr<TProcess> terminal = session.OpenLaterWindow();
    const std::optional<TWaylandWindow> floating = session.FindWindow("terminal");
    ASSERT_TRUE(floating);
    TWaylandGrelin grelin(session, Settings(4, 1) + "PrintString=\n");
    ASSERT_TRUE(session.WaitForWindow("grelin", 10s, Fullscreen)) << grelin.Errors();
    // A click that comes before sway has told the program the pointer is over its window is lost;
    // the show, once begun, changes the screen.
    const TPicture frozen = session.Capture();
    EXPECT_TRUE(WaitUntil(5s, [&] {
        session.Click(floating->X + floating->Width / 2, floating->Y + floating->Height / 2);
        return session.Capture() != frozen;
    })) << "the show did not begin";
    // An empty message: after the show the whole screen is black.
    const TPicture end = CaptureWhenStill(session, [](const TPicture& p) { return !p.Lit(); });
    EXPECT_FALSE(end.Lit());
    ExpectCleanClose(session, grelin);
}

// GRELIN_BACKEND chooses the desktop where both are at hand; without it a Wayland session
// gets Wayland, and a Wayland display that cannot be reached gives way to X11 unless Wayland was
// asked for. An unknown value is an error.
TEST(WaylandDesktop, BackendIsChosenAtStart) {
    TWaylandSession session(640, 480, 1, Pattern(640, 480));
    TVirtualDesktop x11(640, 480, false);
    const struct {
        const char* Backend;
        bool WaylandReachable;
        bool OnWayland, OnX11;
    } cases[] = {{"", true, true, false}, {"wayland", true, true, false}, {"x11", true, false, true}, {"", false, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("GRELIN_BACKEND=") + c.Backend + (c.WaylandReachable ? "" : ", WAYLAND_DISPLAY gone"));
        std::map<std::string, std::string> environment{{"DISPLAY", x11.Name}};
        if (*c.Backend != '\0') environment["GRELIN_BACKEND"] = c.Backend;
        if (!c.WaylandReachable) environment["WAYLAND_DISPLAY"] = "wayland-gone";
        TWaylandGrelin grelin(session, std::nullopt, environment);
        bool wayland = false, x = false;
        WaitUntil(10s, [&] {
            wayland = session.FindWindow("grelin").has_value();
            XSync(x11.Dpy, False);
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            x = false;
            if (XQueryTree(x11.Dpy, DefaultRootWindow(x11.Dpy), &root, &parent, &children, &count)) {
                for (unsigned n = 0; n < count; ++n) {
                    XWindowAttributes attributes{};
                    char* name = nullptr;
                    if (XFetchName(x11.Dpy, children[n], &name) && name != nullptr) {
                        x = x || (std::string(name) == "Grelin" && XGetWindowAttributes(x11.Dpy, children[n], &attributes) &&
                                  attributes.map_state == IsViewable);
                        XFree(name);
                    }
                }
                if (children != nullptr) XFree(children);
            }
            return wayland || x;
        });
        EXPECT_EQ(wayland, c.OnWayland);
        EXPECT_EQ(x, c.OnX11);
        grelin.Process->Kill();
    }
    TWaylandGrelin wrong(session, std::nullopt, {{"GRELIN_BACKEND", "mir"}});
    EXPECT_EQ(wrong.Process->WaitExit(10s), std::optional<int>(1));
    EXPECT_NE(wrong.Errors().find("GRELIN_BACKEND"), std::string::npos) << wrong.Errors();
    TWaylandGrelin unreachable(session, std::nullopt, {{"GRELIN_BACKEND", "wayland"}, {"WAYLAND_DISPLAY", "wayland-gone"}});
    EXPECT_EQ(unreachable.Process->WaitExit(10s), std::optional<int>(1));
    EXPECT_NE(unreachable.Errors().find("cannot connect to the Wayland display \"wayland-gone\""), std::string::npos)
        << unreachable.Errors();
}

// On an output turned a quarter or flipped, the copy stands as the user sees the desktop.
TEST(WaylandDesktop, FirstPictureOfATurnedOutputIsTheDesktop) {
    TWaylandSession session(640, 480, 1, Pattern(640, 480));
    for (const char* transform : {"90", "flipped-270"}) {
        SCOPED_TRACE(transform);
        session.TurnOutput(transform);
        const TPicture desktop = session.Capture();
        ASSERT_EQ(std::tuple(desktop.Width, desktop.Height), std::tuple(480, 640));
        TWaylandGrelin grelin(session, std::nullopt, DirectCopy);
        ASSERT_TRUE(session.WaitForWindow("grelin", 10s, Fullscreen)) << grelin.Errors();
        EXPECT_TRUE(WaitUntil(5s, [&] { return session.Capture() == desktop; })) << "the first picture is not the desktop";
        ExpectCleanClose(session, grelin);
    }
}

// Where the desktop's Screenshot portal is the only way to copy the screen and there is none,
// there is no copy to show: the error box says which interface is missing, and once it is
// closed the program ends with 0.
TEST(WaylandDesktop, WithoutAScreenshotPortalTheBoxSaysSoAndTheProgramEnds) {
    std::map<std::string, std::string> environment = PortalCopy;
    environment.insert(DirectCopy.begin(), DirectCopy.end());
    for (const bool byOk : {false, true}) {
        SCOPED_TRACE(byOk ? "closed with OK" : "closed by the compositor");
        TWaylandSession session(640, 480, 1, Pattern(640, 480));
        // sway's seat gets its pointer with the first move: one made only for the click may come
        // after the click, which is then lost.
        session.MovePointer(630, 470);
        const TPicture desktop = CaptureWhenStill(session, {});
        TWaylandGrelin grelin(session, std::nullopt, environment);
        const std::optional<TWaylandWindow> box = session.WaitForWindow("grelin");
        ASSERT_TRUE(box) << grelin.Errors();
        EXPECT_FALSE(box->Fullscreen);
        EXPECT_EQ(box->Name, "Grelin");
        EXPECT_TRUE(WaitUntil(5s, [&] { return session.Capture() != desktop; })) << "the box is not on the screen";
        EXPECT_TRUE(grelin.Process->Running());
        if (byOk) {
            // OK lies in the middle of the box's foot, 28 pixels above its lower edge.
            session.Click(box->X + box->Width / 2, box->Y + box->Height - 28);
        } else {
            EXPECT_TRUE(session.Kill("grelin"));
        }
        EXPECT_EQ(grelin.Process->WaitExit(10s), std::optional<int>(0));
    }
}

// Any program of the user's can send a signal that looks like the portal's answer. One that
// watches the bus and answers every screenshot request first, naming a file of the user's, is
// not believed: the file stays as it was, and the show starts from the portal's real copy.
TEST(WaylandDesktop, OnlyThePortalsOwnAnswerIsTaken) {
    const TPicture desktop = Pattern(640, 480);
    TWaylandSession session(640, 480, 1, desktop);
    const fs::path notes = fs::path(session.Environment.at("HOME")) / "notes.txt";
    const std::string text = "the user's own notes\n";
    std::ofstream(notes) << text;
    const passwd* user = getpwnam(session.User.c_str());
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(chown(notes.c_str(), user->pw_uid, user->pw_gid), 0);

    const TSessionHelper forger(session, "false-answer.py", {"file://" + notes.string()});
    ASSERT_TRUE(forger.Says("watching")) << forger.Output();

    TWaylandGrelin grelin(session, std::nullopt, PortalCopy);
    ASSERT_TRUE(session.WaitForWindow("grelin", 10s, Fullscreen)) << grelin.Errors();
    EXPECT_NE(forger.Output().find("answered /org/freedesktop/portal/desktop/request/"), std::string::npos) << forger.Output();
    EXPECT_TRUE(WaitUntil(5s, [&] { return session.Capture() == desktop; })) << "the first picture is not the desktop";
    std::ifstream kept(notes);
    std::stringstream content;
    content << kept.rdbuf();
    EXPECT_EQ(content.str(), text) << "the user's file was touched";
    ExpectCleanClose(session, grelin);
}

// A portal may send its picture in any form a PNG takes: the program shows the picture's own
// colours, with alpha taken as opaque. A picture that claims far more pixels than the desktop
// has, or no PNG at all, ends in the error box. The file, written for the request, is removed
// in every case.
TEST(WaylandDesktop, EveryFormOfThePortalsPictureShowsItsOwnColours) {
    // The portal's picture is not the desktop's, so that only the program's window shows it.
    const TPicture desktop = Pattern(640, 480), picture = Noise(640, 480);
    TTempFolder scratch;
    const fs::path raw = RawPictureFile(scratch, picture);

    const struct {
        const char* Form;
        bool Shows;
    } cases[] = {{"rgba8", true}, {"rgb16", true}, {"rgba16", true}, {"adam7", true}, {"huge", false}, {"garbage", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Form);
        TWaylandSession session(640, 480, 1, desktop);
        const TSessionHelper portal(session, "picture-portal.py", {c.Form, "640", "480", raw.string()});
        ASSERT_TRUE(portal.Says("ready")) << portal.Output();

        TWaylandGrelin grelin(session, std::nullopt, PortalCopy);
        const std::optional<TWaylandWindow> window = session.WaitForWindow("grelin");
        ASSERT_TRUE(window) << grelin.Errors();
        EXPECT_EQ(window->Fullscreen, c.Shows);
        const std::string said = portal.Output();
        const std::size_t answered = said.find("answered ");
        ASSERT_NE(answered, std::string::npos) << said;
        const std::string file = said.substr(answered + 9, said.find('\n', answered) - answered - 9);
        EXPECT_FALSE(fs::exists(file)) << file << " was left behind";
        if (c.Shows) {
            EXPECT_TRUE(WaitUntil(5s, [&] { return session.Capture() == picture; }))
                << CountDifferences(session.Capture(), picture) << " pixels differ from the picture";
            ExpectCleanClose(session, grelin);
        } else {
            EXPECT_TRUE(session.Kill("grelin"));
            EXPECT_EQ(grelin.Process->WaitExit(10s), std::optional<int>(0));
        }
    }
}

// The program's own process, under the launcher that runs it as the session's user.
pid_t ProgramUnder(pid_t launcher) {
    for (std::vector<pid_t> next{launcher}; !next.empty();) {
        const std::string pid = std::to_string(next.back());
        next.pop_back();
        std::string name;
        std::ifstream("/proc/" + pid + "/comm") >> name;
        if (name == "grelin") return std::stoi(pid);
        std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
        for (pid_t child = 0; children >> child;) next.push_back(child);
    }
    return -1;
}

// A compositor that never gives a buffer back: the show still plays to its end, holding a few
// buffers of the screen's size at a time rather than one more for every frame. Its memory is
// measured against the same show on the compositor itself.
TEST(WaylandDesktop, ACompositorThatKeepsEveryBufferCostsNoMoreMemory) {
    TWaylandSession session(640, 480, 1, Pattern(640, 480));
    const TSessionHelper proxy(session, "keep-buffers.py", {"wayland-keeps"});
    ASSERT_TRUE(proxy.Says("ready")) << proxy.Output();

    // How much the program's peak memory grows from its first picture to the end of the show.
    const auto growth = [&](const std::string& display) {
        std::map<std::string, std::string> environment = DirectCopy;
        environment["WAYLAND_DISPLAY"] = display;
        // No message, so that no font is loaded.
        TWaylandGrelin grelin(session, Settings(4, 10) + "PrintString=\n", environment);
        EXPECT_TRUE(session.WaitForWindow("grelin", 10s, Fullscreen)) << grelin.Errors();
        const pid_t program = ProgramUnder(grelin.Process->Pid);
        const long shown = ProcessStatusKb(program, "VmHWM");
        EXPECT_GT(shown, 0) << "no program under " << grelin.Process->Pid;
        // The program takes the new pointer once the seat announces it: a click may come before
        // that, and a show that never began would cost nothing.
        EXPECT_TRUE(WaitUntil(5s, [&] {
            session.Click(320, 240);
            return session.Capture() != Pattern(640, 480);
        })) << "the show did not begin";
        CaptureWhenStill(session, [](const TPicture& p) { return !p.Lit(); });
        const long peak = ProcessStatusKb(program, "VmHWM");
        ExpectCleanClose(session, grelin);
        return peak - shown;
    };
    const long released = growth(session.Environment.at("WAYLAND_DISPLAY"));
    const long kept = growth("wayland-keeps");
    constexpr long BufferKb = 640 * 480 * 4 / 1024;
    EXPECT_LE(kept, released + 4 * BufferKb) << "grew " << kept << " kB, " << released << " kB where buffers come back";
    EXPECT_EQ(proxy.Process->WaitExit(10s), std::optional<int>(0)) << proxy.Output();
    // Given none back, the program made new ones as it went.
    const std::string said = proxy.Output();
    const std::size_t made = said.find("buffers ");
    ASSERT_NE(made, std::string::npos) << said;
    EXPECT_GT(std::stoi(said.substr(made + 8)), 3) << said;
}

// The compositor gone in the middle of the show: the program ends with 1 and says why.
TEST(WaylandDesktop, CompositorGoneMidShowEndsTheProgramWithAClearMessage) {
    TWaylandSession session(640, 480, 1, Pattern(640, 480));
    TWaylandGrelin grelin(session, Settings(4, 100), DirectCopy);
    ASSERT_TRUE(session.WaitForWindow("grelin", 10s, Fullscreen)) << grelin.Errors();
    session.Click(320, 240);
    session.KillCompositor();
    EXPECT_EQ(grelin.Process->WaitExit(10s), std::optional<int>(1));
    EXPECT_NE(grelin.Errors().find("grelin: lost the connection to the Wayland display: "), std::string::npos) << grelin.Errors();
}

// The pixels of `screen` that differ from `desktop`: left, top, right and bottom, right -1 when none.
std::tuple<int, int, int, int> DifferingBounds(const TPicture& screen, const TPicture& desktop) {
    int left = screen.Width, top = screen.Height, right = -1, bottom = -1;
    for (int y = 0; y < screen.Height; ++y) {
        for (int x = 0; x < screen.Width; ++x) {
            if (screen.At(x, y) == desktop.At(x, y)) continue;
            left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
        }
    }
    return {left, top, right, bottom};
}

// Before the click exactly one pointer shows. Both copies hold the pointer as it stood (sway
// draws the pointer of its headless output into the output's picture, as it does on every output
// without a cursor plane), and the live one is hidden, so that the whole desktop looks frozen.
TEST(WaylandDesktop, OnePointerBeforeTheClick) {
    const TPicture desktop = Pattern(640, 480);
    for (const auto* copy : {&DirectCopy, &PortalCopy}) {
        SCOPED_TRACE(copy == &DirectCopy ? "the compositor's copy" : "the portal's copy");
        TWaylandSession session(640, 480, 1, desktop);
        session.MovePointer(100, 100);
        const TPicture pointerAtStart = session.Capture();
        const auto [left, top, right, bottom] = DifferingBounds(pointerAtStart, desktop);
        ASSERT_GE(right, 0) << "sway draws no pointer";
        ASSERT_LE(std::max(std::abs(left - 100), std::abs(top - 100)), 8);

        TWaylandGrelin grelin(session, Settings(4, 10), *copy);
        ASSERT_TRUE(session.WaitForWindow("grelin", 10s, Fullscreen)) << grelin.Errors();
        session.MovePointer(400, 300);
        EXPECT_TRUE(WaitUntil(5s, [&] { return session.Capture() == pointerAtStart; })) << "not one frozen pointer";
        ExpectCleanClose(session, grelin);
    }
}

// On a 640x480 desktop that shows `desktop`: the click starts the frames, the message stands
// where the screen's size puts it with no pointer over it, and Alt+F4 ends the program with 0.
void ExpectShowAfterClickToAltF4(TWaylandSession& session, TWaylandGrelin& grelin, const TPicture& desktop, int x, int y) {
    session.Click(x, y);
    EXPECT_GE(CaptureChanges(session, desktop, 3).size(), 3u);
    const TPicture message = CaptureWhenStill(session, [](const TPicture& p) { return p.Lit() && p.Pixels.front() == 0; });
    const auto [left, top, right, bottom] = message.LitBounds();
    EXPECT_GE(left, 120);
    EXPECT_LE(left, 130);
    EXPECT_GE(top, 320);
    EXPECT_LE(bottom, 400);
    EXPECT_EQ(message, session.Capture(false)) << "a pointer shows over the message";
    ExpectCleanClose(session, grelin);
}

// On GNOME the first picture is the desktop with its top bar, which the window covers; the
// portal's copy holds no pointer, so the live one shows as the desktop's own arrow, where the
// desktop draws it, until the click, and none from then on; the message stands where the screen's size puts it, and Alt+F4 ends
// the program with 0.
TEST(GnomeDesktop, ShowWithOnePointerFromTheFirstPictureToAltF4) {
    TWaylandSession session(640, 480, 1, Pattern(640, 480), TWaylandDesktop::Gnome);
    AnswerScreenshotQuestion(session, "yes");
    session.MovePointer(320, 240);
    const TPicture desktopWithPointer = StillPicture([&] { return session.Capture(); });
    session.MovePointer(600, 440);
    const TPicture desktop = session.Capture(false);
    ASSERT_NE(desktop, Pattern(640, 480)) << "no top bar";

    TWaylandGrelin grelin(session, Settings(4, 100) + "PrintString=Grelin\n");
    const std::optional<TWaylandWindow> window = session.WaitForWindow("grelin", 20s, Fullscreen);
    ASSERT_TRUE(window) << grelin.Errors();
    EXPECT_EQ(window->Name, "Grelin");
    EXPECT_EQ(std::tuple(window->X, window->Y, window->Width, window->Height), std::tuple(0, 0, 640, 480));
    EXPECT_TRUE(WaitUntil(5s, [&] { return session.Capture(false) == desktop; })) << "the first picture is not the desktop";

    // GNOME 43 blends the edges of its own arrow in its pictures a little darker than a program's:
    // the arrow's place and extent are compared to the pixel, not its shades.
    session.MovePointer(320, 240);
    const auto arrowPixels = DifferingBounds(desktopWithPointer, desktop);
    const auto DescribeArrow = [](const std::tuple<int, int, int, int>& bounds) {
        const auto [left, top, right, bottom] = bounds;
        return std::to_string(left) + "," + std::to_string(top) + " to " + std::to_string(right) + "," + std::to_string(bottom);
    };
    EXPECT_TRUE(WaitUntil(5s, [&] { return DifferingBounds(session.Capture(), desktop) == arrowPixels; }))
        << "not the desktop's own arrow where it is: " << DescribeArrow(DifferingBounds(session.Capture(), desktop))
        << " instead of " << DescribeArrow(arrowPixels);

    ExpectShowAfterClickToAltF4(session, grelin, desktop, 320, 240);
}

// A window that opens during the show (a chat window, a download dialog) takes the keyboard, and
// GNOME, phoc and labwc put it on top; the program asks to come forward again, and has the
// keyboard and the screen back, frozen as before (sway keeps the show on top by itself). phoc also
// takes the show out of fullscreen for it; the program asks to be fullscreen again. The desktop's
// close command then ends the program with 0, and leaves the later window where it was.
void ExpectALaterWindowEndsUpUnderTheFrozenDesktop(TWaylandDesktop desktop) {
    const bool gnome = desktop == TWaylandDesktop::Gnome;
    TWaylandSession session(640, 480, 1, Pattern(640, 480), desktop);
    if (gnome) AnswerScreenshotQuestion(session, "yes");
    // GNOME's live pointer is left out; phoc's has not moved, and shows nowhere; sway's and
    // labwc's waits in a corner.
    if (desktop == TWaylandDesktop::Sway || desktop == TWaylandDesktop::Labwc) session.MovePointer(630, 470);
    const auto capture = [&] { return session.Capture(!gnome); };
    TWaylandGrelin grelin(session, std::nullopt);
    const auto focused = [](const TWaylandWindow& window) { return window.Fullscreen && window.Focused; };
    ASSERT_TRUE(session.WaitForWindow("grelin", 20s, focused)) << grelin.Errors();
    const TPicture frozen = StillPicture(capture);
    const std::unique_ptr<TProcess> terminal = session.OpenLaterWindow("later");
    EXPECT_TRUE(session.WaitForWindow("grelin", 10s, focused)) << "the later window kept the keyboard, or the show left fullscreen";
    EXPECT_TRUE(WaitUntil(5s, [&] { return capture() == frozen; }))
        << CountDifferences(capture(), frozen) << " pixels differ from the frozen desktop";
    ExpectCleanClose(session, grelin);
    EXPECT_TRUE(session.FindWindow("later")) << "the later window was closed";
}

TEST(GnomeDesktop, ALaterWindowEndsUpUnderTheFrozenDesktop) { ExpectALaterWindowEndsUpUnderTheFrozenDesktop(TWaylandDesktop::Gnome); }

TEST(PhocDesktop, ALaterWindowEndsUpUnderTheFrozenDesktop) { ExpectALaterWindowEndsUpUnderTheFrozenDesktop(TWaylandDesktop::Phoc); }

// Two monitors side by side, the primary one (the top bar's) on the right: the program covers
// that one with its own picture, and leaves the other as it is.
TEST(GnomeDesktop, ThePrimaryMonitorIsTheOneCovered) {
    TWaylandSession session(640, 480, 1, Pattern(640, 480), TWaylandDesktop::Gnome, 2);
    AnswerScreenshotQuestion(session, "yes");
    session.SetPrimaryMonitor("Meta-1");
    const TPicture desktop = StillPicture([&] { return session.Capture(false); });
    TWaylandGrelin grelin(session, std::nullopt);
    const std::optional<TWaylandWindow> window = session.WaitForWindow("grelin", 20s, Fullscreen);
    ASSERT_TRUE(window) << grelin.Errors();
    EXPECT_EQ(std::tuple(window->X, window->Y, window->Width, window->Height), std::tuple(640, 0, 640, 480));
    EXPECT_TRUE(WaitUntil(5s, [&] { return session.Capture(false) == desktop; }))
        << CountDifferences(session.Capture(false), desktop) << " pixels differ from the desktop";
    ExpectCleanClose(session, grelin);
}

// A window GNOME has only just shown, or that one of the Shell's own dialogs has just stopped
// covering, may not take the pointer yet: the pointer is moved to (x, y) until the program (run
// with WAYLAND_DEBUG) has been told that it is over one of its windows, so that a click then
// reaches it, as a user's would. libwayland names objects "wl_pointer@3" up to 1.22 and
// "wl_pointer#3" from 1.23 on.
bool PointerReachesTheProgram(TWaylandSession& session, TWaylandGrelin& grelin, int x, int y) {
    const std::regex pointerEnter(R"(wl_pointer[@#]\d+\.enter\()");
    int nudge = 0;
    return WaitUntil(10s, [&] {
        session.MovePointer(x + nudge++ % 2, y);
        return std::regex_search(grelin.Errors(), pointerEnter);
    });
}

// The monitor the program covers is unplugged in the middle of the show: GNOME moves the window
// to the monitor that remains, and the program, told that its output is gone, goes on there to
// its message and ends with 0 at Alt+F4.
TEST(GnomeDesktop, TheShowGoesOnWhenItsMonitorIsUnplugged) {
    TWaylandSession session(640, 480, 1, Pattern(640, 480), TWaylandDesktop::Gnome, 2);
    AnswerScreenshotQuestion(session, "yes");
    TWaylandGrelin grelin(session, Settings(4, 100) + "PrintString=Grelin\n", {{"WAYLAND_DEBUG", "1"}});
    const std::optional<TWaylandWindow> window = session.WaitForWindow("grelin", 20s, Fullscreen);
    ASSERT_TRUE(window);
    EXPECT_EQ(std::tuple(window->X, window->Y, window->Width, window->Height), std::tuple(0, 0, 640, 480));

    ASSERT_TRUE(PointerReachesTheProgram(session, grelin, 320, 240)) << "the window never had the pointer";
    session.Click(320, 240);
    session.KeepOnlyMonitor("Meta-1");
    // The frames may stop for a moment while the monitors change: the picture waited for is
    // the message at its place.
    const TPicture message = CaptureWhenStill(session, [](const TPicture& p) {
        const auto [left, top, right, bottom] = p.LitBounds();
        return p.Width == 640 && left >= 120 && left <= 130 && top >= 320 && bottom <= 400;
    });
    EXPECT_GE(std::get<0>(message.LitBounds()), 120) << "no message on the monitor that remains";
    EXPECT_TRUE(session.Kill("grelin"));
    EXPECT_EQ(grelin.Process->WaitExit(10s), std::optional<int>(0));
    const std::string log = grelin.Errors();
    EXPECT_NE(log.find("wl_registry@2.global_remove"), std::string::npos) << "the output never went away";
    const std::size_t complaint = log.find("grelin:");
    EXPECT_EQ(complaint, std::string::npos) << log.substr(complaint == std::string::npos ? 0 : complaint, 300);
}

// A user who says no, or does not answer before the program stops waiting: the error box, which
// Alt+F4 closes with 0, and the desktop as it was once the program has ended. The program closes
// the request it gives up on, but the portals up to GNOME 51's do not pass that on to the Shell's
// question, which stays above the box until the user answers it; then the box has the focus. GNOME
// 51 then sends the box no key at all, though it has the focus, so the user who answered closes
// the box with its button.
TEST(GnomeDesktop, ScreenshotsRefusedOrUnansweredTheBoxSaysSo) {
    const struct {
        const char* Answer;
        std::chrono::milliseconds BoxWithin;
    } cases[] = {{"no", 20s}, {nullptr, 45s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answer != nullptr ? c.Answer : "unanswered");
        TWaylandSession session(640, 480, 1, Pattern(640, 480), TWaylandDesktop::Gnome);
        if (c.Answer != nullptr) AnswerScreenshotQuestion(session, c.Answer);
        const TPicture desktop = session.Capture(false);
        TWaylandGrelin grelin(session, std::nullopt, {{"WAYLAND_DEBUG", "1"}});
        const std::optional<TWaylandWindow> box = session.WaitForWindow("grelin", c.BoxWithin);
        ASSERT_TRUE(box) << grelin.Errors();
        EXPECT_FALSE(box->Fullscreen);
        EXPECT_EQ(box->Name, "Grelin");
        if (c.Answer == nullptr) {
            EXPECT_FALSE(session.Kill("grelin")) << "the question is gone: the portal passes the close on now";
            // Its default button is Deny.
            session.PressKeys({"Return"});
            EXPECT_TRUE(WaitUntil(5s, [&] {
                const std::optional<TWaylandWindow> focused = session.FindWindow("grelin");
                return focused && focused->Focused;
            })) << "the box has no focus";
            // OK stands in the middle of the box's foot, 28 pixels high and 16 above its edge.
            const int okX = box->X + box->Width / 2, okY = box->Y + box->Height - 30;
            ASSERT_TRUE(PointerReachesTheProgram(session, grelin, okX, okY)) << "the box never had the pointer";
            session.Click(okX, okY);
        } else {
            EXPECT_TRUE(WaitUntil(5s, [&] { return session.Kill("grelin"); })) << "the box has no focus";
        }
        EXPECT_EQ(grelin.Process->WaitExit(10s), std::optional<int>(0));
        EXPECT_TRUE(WaitUntil(5s, [&] { return session.Capture(false) == desktop; })) << "something is left on the desktop";
    }
}

// On KDE the portal's copy holds the pointer as it stood: the first picture is the desktop,
// pointer and all, and the live pointer is hidden, so that wherever it goes the one seen is the
// frozen one. After the click none shows; the message stands where the screen's size puts it,
// and Alt+F4 ends the program with 0.
TEST(KdeDesktop, ShowWithOneFrozenPointerFromTheFirstPictureToAltF4) {
    TWaylandSession session(640, 480, 1, Pattern(640, 480), TWaylandDesktop::Kde);
    session.MovePointer(100, 100);
    const TPicture desktop = CaptureWhenStill(session, {});
    const auto [pointerLeft, pointerTop, pointerRight, pointerBottom] = DifferingBounds(desktop, Pattern(640, 480));
    ASSERT_GE(pointerRight, 0) << "KWin draws no pointer";
    ASSERT_LE(std::max(std::abs(pointerLeft - 100), std::abs(pointerTop - 100)), 8);

    TWaylandGrelin grelin(session, Settings(4, 100) + "PrintString=Grelin\n");
    const std::optional<TWaylandWindow> window = session.WaitForWindow("grelin", 20s, Fullscreen);
    ASSERT_TRUE(window) << grelin.Errors();
    EXPECT_EQ(window->Name, "Grelin");
    EXPECT_EQ(std::tuple(window->X, window->Y, window->Width, window->Height), std::tuple(0, 0, 640, 480));
    EXPECT_TRUE(WaitUntil(5s, [&] { return session.Capture() == desktop; })) << "the first picture is not the desktop";

    session.MovePointer(400, 300);
    EXPECT_EQ(CaptureWhenStill(session, {}), desktop) << "not one frozen pointer";

    ExpectShowAfterClickToAltF4(session, grelin, desktop, 400, 300);
}

// A finger's tap on a touch screen sets the show off as a click does, on GNOME and on KDE: the
// program follows the seat's touch and takes the tap from it, not from a pointer that the desktop
// might make of it. The desktops make their touch screen at the first touch, before the program
// starts, as a machine has its screen.
TEST(WaylandDesktops, ATapSetsTheShowOffAsAClickDoes) {
    for (const TWaylandDesktop desktop : {TWaylandDesktop::Kde, TWaylandDesktop::Gnome}) {
        SCOPED_TRACE(desktop == TWaylandDesktop::Kde ? "KDE" : "GNOME");
        TWaylandSession session(640, 480, 1, Pattern(640, 480), desktop);
        if (desktop == TWaylandDesktop::Gnome) AnswerScreenshotQuestion(session, "yes");
        session.MovePointer(600, 440);
        session.Tap(639, 479);
        TWaylandGrelin grelin(session, Settings(4, 100) + "PrintString=Grelin\n", {{"WAYLAND_DEBUG", "1"}});
        ASSERT_TRUE(session.WaitForWindow("grelin", 20s, Fullscreen)) << grelin.Errors();
        const TPicture covered = CaptureWhenStill(session, {});
        session.Tap(320, 240);
        EXPECT_GE(CaptureChanges(session, covered, 3).size(), 3u);
        EXPECT_TRUE(CaptureWhenStill(session, [](const TPicture& p) { return p.Lit() && p.Pixels.front() == 0; }).Lit());
        EXPECT_TRUE(session.Kill("grelin"));
        EXPECT_EQ(grelin.Process->WaitExit(10s), std::optional<int>(0));
        // The protocol's log, which the program writes where it is asked to, tells what reached it.
        EXPECT_TRUE(std::regex_search(grelin.Errors(), std::regex(R"(wl_touch@[0-9]+\.down\()"))) << "no touch reached the program";
    }
}

// On KWin at 125%, 150% and 175% the window covers its output exactly, in the output's own
// pixels: the first picture is the desktop as KWin showed it, from KWin's own copy, the show
// changes the whole screen, and the message stands where those pixels put it, sized for the scale.
// At 125% and 175% KWin 5.27 draws the pointer into its copy a little otherwise than on the screen
// (some 300 to 550 of the pointer's pixels differ): the pointer's square is left out of the first
// picture's comparison.
TEST(KdeDesktop, AtAFractionalScaleTheShowCoversTheOutputInItsOwnPixels) {
    const struct {
        int Width, Height;
        double Scale;
        int LeastInkHeight, MostInkHeight;
    } cases[] = {{800, 600, 1.25, 37, 75}, {960, 720, 1.5, 45, 90}, {1120, 840, 1.75, 52, 105}};
    for (const auto& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.Scale));
        TWaylandSession session(c.Width, c.Height, c.Scale, Pattern(c.Width, c.Height), TWaylandDesktop::Kde);
        ASSERT_EQ(std::tuple(session.LogicalWidth, session.LogicalHeight), std::tuple(640, 480));
        session.MovePointer(600, 440);
        const TPicture desktop = CaptureWhenStill(session, {});
        ASSERT_EQ(std::tuple(desktop.Width, desktop.Height), std::tuple(c.Width, c.Height));

        TWaylandGrelin grelin(session, Settings(4, 100) + "PrintString=Grelin\n");
        const std::optional<TWaylandWindow> window = session.WaitForWindow("grelin", 20s, Fullscreen);
        ASSERT_TRUE(window) << grelin.Errors();
        EXPECT_EQ(std::tuple(window->X, window->Y, window->Width, window->Height), std::tuple(0, 0, 640, 480));
        // The pointer's square: from a little above and left of its tip, 40 logical pixels on.
        const int pointerLeft = static_cast<int>(592 * c.Scale), pointerTop = static_cast<int>(432 * c.Scale);
        const int pointerRight = static_cast<int>(640 * c.Scale), pointerBottom = static_cast<int>(480 * c.Scale);
        EXPECT_TRUE(WaitUntil(5s, [&] {
            const auto [left, top, right, bottom] = DifferingBounds(session.Capture(), desktop);
            return right < 0 || (left >= pointerLeft && top >= pointerTop && right < pointerRight && bottom < pointerBottom);
        })) << "the first picture is not the desktop";

        session.Click(320, 240);
        EXPECT_GE(CaptureChanges(session, desktop, 3).size(), 3u);
        const TPicture message = CaptureWhenStill(session, [](const TPicture& p) { return p.Lit() && p.Pixels.front() == 0; });
        const auto [left, top, right, bottom] = message.LitBounds();
        EXPECT_GE(left, c.Height / 4);
        EXPECT_LE(left, c.Height / 4 + 15);
        EXPECT_GE(top, c.Width / 2);
        EXPECT_GE(bottom - top, c.LeastInkHeight) << "the message is not sized for the scale";
        EXPECT_LE(bottom - top, c.MostInkHeight);
        ExpectCleanClose(session, grelin);
    }
}

// KWin 5.27 puts a window that opens later above a fullscreen one and gives it the keyboard; the
// program has KWin keep the show above it and Plasma's panel, out of the task bar, and take the
// keyboard back at once: from a dialog, and from a window that asks for the whole screen too. The
// desktop's close command then ends the program and leaves the later window where it was. The
// script that does it touches no other window, and is gone from KWin once the program has ended,
// by Alt+F4, SIGKILL or SIGTERM.
TEST(KdeDesktop, ALaterWindowEndsUpUnderTheFrozenDesktop) {
    const struct {
        const char* Name;
        bool Fullscreen;
        int Signal;  // 0: Alt+F4
    } cases[] = {{"a dialog, then Alt+F4", false, 0}, {"a fullscreen window, then killed", true, SIGKILL}, {"a dialog, then SIGTERM", false, SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TWaylandSession session(640, 480, 1, Pattern(640, 480), TWaylandDesktop::KdePlasma);
        TWaylandGrelin grelin(session, std::nullopt);
        const auto focused = [](const TWaylandWindow& window) { return window.Focused; };
        const std::optional<TWaylandWindow> show = session.WaitForWindow("grelin", 20s, focused);
        ASSERT_TRUE(show) << grelin.Errors();
        EXPECT_TRUE(show->SkipTaskbar) << "the task bar lists the show";
        const std::string script = "grelin-" + std::to_string(show->Pid);
        EXPECT_TRUE(session.KWinScriptLoaded(script));
        const TPicture frozen = CaptureWhenStill(session, {});

        std::unique_ptr<TProcess> dialog;
        std::optional<TSessionHelper> fullscreen;
        if (c.Fullscreen) {
            fullscreen.emplace(session, "later-window.py", std::vector<std::string>{"later", "fullscreen"});
            ASSERT_TRUE(session.WaitForWindow("later", 10s, Fullscreen)) << fullscreen->Output();
        } else {
            dialog = session.OpenLaterWindow("later");
        }
        EXPECT_TRUE(session.WaitForWindow("grelin", 10s, focused)) << "the keyboard did not come back";
        EXPECT_EQ(CaptureWhenStill(session, {}), frozen) << "the later window shows over the frozen desktop";
        const std::optional<TWaylandWindow> later = session.FindWindow("later");
        ASSERT_TRUE(later);
        EXPECT_FALSE(later->SkipTaskbar) << "the script took another program's window for the program's";

        if (c.Signal != 0) {
            ASSERT_EQ(kill(show->Pid, c.Signal), 0);
        } else {
            EXPECT_TRUE(session.Kill("grelin"));
            EXPECT_EQ(grelin.Process->WaitExit(10s), std::optional<int>(0));
        }
        EXPECT_TRUE(WaitUntil(5s, [&] { return !session.KWinScriptLoaded(script); })) << "the script stays in KWin";
        EXPECT_TRUE(session.FindWindow("later")) << "the later window was closed";
    }
}

// While the screen is locked the script takes the keyboard from no window: the window that takes
// it may be the lock screen's. It asks the screen saver at each window that takes the keyboard,
// and takes it back only once the screen saver says the screen is not locked.
TEST(KdeDesktop, TheKeyboardIsTakenBackOnlyWhileTheScreenIsNotLocked) {
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "locked" : "not locked");
        TWaylandSession session(640, 480, 1, Pattern(640, 480), TWaylandDesktop::Kde);
        TSessionHelper screenSaver(session, "screen-saver.py", {locked ? "locked" : "unlocked"});
        ASSERT_TRUE(screenSaver.Says("ready")) << screenSaver.Output();
        TWaylandGrelin grelin(session, std::nullopt);
        const auto focused = [](const TWaylandWindow& window) { return window.Focused; };
        ASSERT_TRUE(session.WaitForWindow("grelin", 20s, focused)) << grelin.Errors();
        const std::unique_ptr<TProcess> later = session.OpenLaterWindow("later");
        ASSERT_TRUE(screenSaver.Says("asked")) << "the script did not ask whether the screen is locked";
        if (locked) {
            EXPECT_TRUE(session.FindWindow("later")->Focused) << "the keyboard was taken from a window while the screen is locked";
            EXPECT_FALSE(session.FindWindow("grelin")->Focused);
        } else {
            EXPECT_TRUE(session.WaitForWindow("grelin", 10s, focused)) << "the keyboard did not come back";
        }
    }
}

// With Plasma's panel in the picture: the copy is taken before the program has a window that KWin
// could list, so the frozen panel holds no button of the program's, through the portal's copy and
// KWin's alike, and a panel left uncovered on another output shows none either. The screen is the
// desktop as it was before the start, to the pixel.
TEST(KdeDesktop, ThePanelShowsNoButtonOfTheProgram) {
    TTempFolder applications, program;
    WriteDesktopFile(applications, program);
    const struct {
        const char* Name;
        int Outputs;
        bool Named;
    } cases[] = {
        {"one output, the portal's copy", 1, false},
        {"one output, KWin's copy", 1, true},
        {"two outputs, the right one primary, the portal's copy", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TWaylandSession session(640, 480, 1, Pattern(640, 480), TWaylandDesktop::KdePlasma, c.Outputs,
                                c.Named ? applications.Path : fs::path());
        if (c.Outputs == 2) session.SetPrimaryMonitor("Virtual-1");
        const TPicture desktop = CaptureWhenStill(session, {});
        fs::create_directories(program.Path);
        TWaylandGrelin grelin(session, std::nullopt, {}, program.Path);
        ASSERT_TRUE(session.WaitForWindow("grelin", 20s, Fullscreen)) << grelin.Errors();
        EXPECT_TRUE(WaitUntil(5s, [&] { return session.Capture() == desktop; }))
            << CountDifferences(session.Capture(), desktop) << " pixels differ from the desktop before the start";
        ExpectCleanClose(session, grelin);
    }
}

// The program's own desktop files in the user's applications folder.
std::vector<fs::path> OwnDesktopFiles(const TWaylandSession& session) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(session.Environment.at("HOME")) / ".local/share/applications")) {
        if (entry.path().filename().string().starts_with("grelin-") && entry.path().filename() != "grelin-test-input.desktop") {
            files.push_back(entry.path());
        }
    }
    return files;
}

// KWin copies the screen for a program that a desktop file names, as the Debian package's does:
// the show starts from KWin's copy, with the pointer as it stood, even where the Screenshot portal
// can give nothing (a portal here that answers with no picture). A program that no file names, run
// from a folder of its own, names itself in a desktop file of the user's while it asks, making the
// applications folder where there is none, and that file and folder are gone once the window
// shows. Where the user's applications folder cannot be written, the program takes what the portal
// gives, and says that it is no picture.
TEST(KdeDesktop, KWinCopiesTheScreenForAProgramItKnows) {
    TTempFolder scratch, applications, program;
    const fs::path raw = RawPictureFile(scratch, {640, 480, std::vector<std::uint32_t>(640 * 480)});
    WriteDesktopFile(applications, program);

    enum TFolder { Open, Closed, Missing };
    const struct {
        const char* Name;
        bool Named;
        TFolder UserApplications;
        bool KWinCopies;
    } cases[] = {{"named by a desktop file", true, Open, true},
                 {"named by none", false, Open, true},
                 {"named by none, the user's applications folder missing", false, Missing, true},
                 {"named by none, the user's applications folder closed", false, Closed, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TWaylandSession session(640, 480, 1, Pattern(640, 480), TWaylandDesktop::Kde, 1, c.Named ? applications.Path : fs::path());
        // KWin has let the test's input in by now: the folder that names it may go.
        const fs::path userApplications = fs::path(session.Environment.at("HOME")) / ".local/share/applications";
        const fs::path kept = userApplications.string() + ".kept";
        if (c.UserApplications == Closed) fs::permissions(userApplications, fs::perms::owner_write, fs::perm_options::remove);
        if (c.UserApplications == Missing) fs::rename(userApplications, kept);
        session.MovePointer(100, 100);
        const TPicture desktop = CaptureWhenStill(session, {});
        const TSessionHelper portal(session, "picture-portal.py", {"garbage", "640", "480", raw.string()});
        ASSERT_TRUE(portal.Says("ready")) << portal.Output();
        // The program's folder goes with it at each end.
        fs::create_directories(program.Path);
        TWaylandGrelin grelin(session, std::nullopt, {}, program.Path);
        const std::optional<TWaylandWindow> window = session.WaitForWindow("grelin", 20s);
        ASSERT_TRUE(window) << grelin.Errors();
        EXPECT_EQ(window->Fullscreen, c.KWinCopies);
        if (c.UserApplications == Missing) {
            EXPECT_FALSE(fs::exists(userApplications)) << "the folder made for the program's desktop file is left";
            fs::rename(kept, userApplications);
        }
        EXPECT_EQ(OwnDesktopFiles(session), std::vector<fs::path>{}) << "a desktop file of the program's is left";
        if (c.KWinCopies) {
            EXPECT_TRUE(WaitUntil(5s, [&] { return session.Capture() == desktop; })) << "the first picture is not the desktop";
            session.MovePointer(400, 300);
            EXPECT_EQ(CaptureWhenStill(session, {}), desktop) << "not one frozen pointer";
        }
        EXPECT_TRUE(WaitUntil(5s, [&] { return session.Kill("grelin"); })) << "the window has no focus";
        EXPECT_EQ(grelin.Process->WaitExit(10s), std::optional<int>(0));
        // The script that kept the show, or the box, above is gone with it.
        EXPECT_TRUE(WaitUntil(5s, [&] { return !session.KWinScriptLoaded("grelin-" + std::to_string(window->Pid)); }));
    }
}

// Two outputs side by side, the primary one (the first in KDE's order) on the right, the pointer
// on the other: the program covers the primary one with that output's picture, from KWin's copy
// of it and from the portal's picture of the whole desktop alike. A copy of the wrong output
// would hold the pointer.
TEST(KdeDesktop, ThePrimaryMonitorIsTheOneCovered) {
    TTempFolder applications, program;
    WriteDesktopFile(applications, program);
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "KWin's copy" : "the portal's picture");
        TWaylandSession session(640, 480, 1, Pattern(640, 480), TWaylandDesktop::Kde, 2, named ? applications.Path : fs::path());
        session.SetPrimaryMonitor("Virtual-1");
        session.MovePointer(100, 100);
        const TPicture desktop = CaptureWhenStill(session, {});
        fs::create_directories(program.Path);
        TWaylandGrelin grelin(session, std::nullopt, {}, program.Path);
        const std::optional<TWaylandWindow> window = session.WaitForWindow("grelin", 20s, Fullscreen);
        ASSERT_TRUE(window) << grelin.Errors();
        EXPECT_EQ(std::tuple(window->X, window->Y, window->Width, window->Height), std::tuple(640, 0, 640, 480));
        EXPECT_TRUE(WaitUntil(5s, [&] { return session.Capture() == desktop; }))
            << CountDifferences(session.Capture(), desktop) << " pixels differ from the desktop";
        ExpectCleanClose(session, grelin);
    }
}

// KDE Plasma 5.27's portal fails many requests, more often the worse the desktop's picture
// compresses and the busier the machine. On a desktop of noise, with a busy loop beside it,
// twenty starts in a row each show the frozen desktop: through KWin's copy for the program that
// the package's desktop file names, and for one that names itself for the while; through the
// portal, asked again, for one that cannot (the user's applications folder closed to it).
TEST(KdeDesktop, EveryStartShowsOnABusyDesktop) {
    TTempFolder applications, program;
    WriteDesktopFile(applications, program);
    const struct {
        const char* Name;
        bool Named, FolderOpen;
    } cases[] = {{"KWin's copy", true, true}, {"KWin's copy, the program named for the while", false, true},
                 {"the portal's picture", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TWaylandSession session(1280, 720, 1, Noise(1280, 720), TWaylandDesktop::Kde, 1, c.Named ? applications.Path : fs::path());
        if (!c.FolderOpen) {
            fs::permissions(fs::path(session.Environment.at("HOME")) / ".local/share/applications", fs::perms::owner_write,
                            fs::perm_options::remove);
        }
        const TProcess busy({"sh", "-c", "while :; do :; done"}, {});
        for (int start = 1; start <= 20; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            fs::create_directories(program.Path);
            TWaylandGrelin grelin(session, std::nullopt, {}, program.Path);
            const std::optional<TWaylandWindow> window = session.WaitForWindow("grelin", 40s);
            ASSERT_TRUE(window) << grelin.Errors();
            EXPECT_TRUE(window->Fullscreen) << "the error box";
            EXPECT_TRUE(WaitUntil(5s, [&] { return session.Kill("grelin"); })) << "the window has no focus";
            ASSERT_EQ(grelin.Process->WaitExit(10s), std::optional<int>(0));
        }
    }
}

// The 640-pixel-wide part of a picture of two such outputs side by side from column `left`.
TPicture OutputPart(const TPicture& layout, int left) {
    TPicture part{640, layout.Height, {}};
    for (int row = 0; row < layout.Height; ++row) {
        for (int column = left; column < left + 640; ++column) part.Pixels.push_back(layout.At(column, row));
    }
    return part;
}

// With Monitors=All each of two outputs has a window of its own, fullscreen on it, over that
// output's own picture: on sway the second output lies left of the origin, at negative places
// (it shows a plain colour, the primary one the pattern); on GNOME and KDE the primary one is
// on the right (GNOME's has the top bar). A click on the other output starts the show on both,
// every frame changes both, the message stands on each where its size puts it, and the close
// command ends the program with 0. On sway the primary output's frames follow the physics.
TEST(WaylandDesktops, EveryMonitorIsCoveredWithItsOwnPictureWhenTheSettingsSayAll) {
    const struct {
        TWaylandDesktop Desktop;
        const char* Name;
        // The output made the primary one, or null where it is the one at the origin.
        const char* Primary;
        std::vector<std::tuple<int, int, int, int>> Places;
        // KDE: a desktop file names the program, and KWin copies each output for it.
        bool KWinCopy = false;
    } cases[] = {
        {TWaylandDesktop::Sway, "sway", nullptr, {{-640, 0, 640, 480}, {0, 0, 640, 480}}},
        {TWaylandDesktop::Gnome, "GNOME", "Meta-1", {{0, 0, 640, 480}, {640, 0, 640, 480}}},
        {TWaylandDesktop::Kde, "KDE, the portal's picture", "Virtual-1", {{0, 0, 640, 480}, {640, 0, 640, 480}}},
        {TWaylandDesktop::Kde, "KDE, KWin's copies", "Virtual-1", {{0, 0, 640, 480}, {640, 0, 640, 480}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder applications, program;
        WriteDesktopFile(applications, program);
        fs::create_directories(program.Path);
        TWaylandSession session(640, 480, 1, Pattern(640, 480), c.Desktop, 2, c.KWinCopy ? applications.Path : fs::path());
        if (c.Desktop == TWaylandDesktop::Gnome) AnswerScreenshotQuestion(session, "yes");
        if (c.Primary != nullptr) session.SetPrimaryMonitor(c.Primary);
        // GNOME's copy holds no pointer, and its live one shows until the click; KWin's pointer
        // is in the copy, and sway has none before the first move.
        const bool withPointer = c.Desktop != TWaylandDesktop::Gnome;
        if (c.Desktop == TWaylandDesktop::Kde) session.MovePointer(100, 100);
        const TPicture desktop = StillPicture([&] { return session.Capture(withPointer); });
        ASSERT_EQ(std::tuple(desktop.Width, desktop.Height), std::tuple(1280, 480));
        ASSERT_NE(OutputPart(desktop, 0), OutputPart(desktop, 640)) << "the outputs show the same picture";

        TWaylandGrelin grelin(session, Settings(4, 100) + "PrintString=Grelin\nMonitors=All\n", {{"WAYLAND_DEBUG", "1"}},
                              program.Path);
        std::vector<std::tuple<int, int, int, int>> places;
        EXPECT_TRUE(WaitUntil(20s, [&] {
            const std::vector<TWaylandWindow> windows = session.FindWindows("grelin");
            places.clear();
            for (const TWaylandWindow& w : windows) places.emplace_back(w.X, w.Y, w.Width, w.Height);
            std::ranges::sort(places);
            return places == c.Places && std::ranges::all_of(windows, Fullscreen);
        })) << grelin.Errors() << places.size() << " windows";
        EXPECT_TRUE(WaitUntil(5s, [&] { return session.Capture(withPointer) == desktop; }))
            << CountDifferences(session.Capture(withPointer), desktop) << " pixels differ from the desktop";

        // The first click may come before the program has the pointer (sway's seat gets it
        // with that click's motion); one after the show has begun does nothing more.
        ASSERT_TRUE(WaitUntil(5s, [&] {
            session.Click(320, 240);
            return CountDifferences(OutputPart(session.Capture(), 640), OutputPart(desktop, 640)) > 640 * 480 / 4;
        })) << "the click on the other output started no show on the primary one";
        const std::vector<TPicture> frames = CaptureChanges(session, desktop, 3);
        ASSERT_GE(frames.size(), 3u);
        // The first change seen may fall between the two windows' puts of one frame.
        for (std::size_t n = 1; n < frames.size(); ++n) {
            for (const int left : {0, 640}) EXPECT_NE(OutputPart(frames[n], left), OutputPart(desktop, left)) << "at " << left;
        }
        if (c.Desktop == TWaylandDesktop::Sway) {
            for (const TPicture& frame : frames) ExpectFrameFollowsThePhysics(OutputPart(frame, 640));
        }

        const TPicture message = CaptureWhenStill(session, [](const TPicture& p) {
            return OutputPart(p, 0).Lit() && OutputPart(p, 640).Lit() && p.At(0, 0) == 0 && p.At(640, 0) == 0;
        });
        for (const int left : {0, 640}) {
            const auto [l, t, r, b] = OutputPart(message, left).LitBounds();
            EXPECT_GE(l, 120) << "at " << left;
            EXPECT_LE(l, 130) << "at " << left;
            EXPECT_GE(t, 320) << "at " << left;
            EXPECT_LE(b, 400) << "at " << left;
        }
        // The window clicked keeps the focus, and the other one, which lost it to a window of
        // the program's own, does not ask GNOME to come back: each such ask spends one of those
        // it has against later windows of other programs.
        const std::vector<TWaylandWindow> windows = session.FindWindows("grelin");
        const auto focused = std::ranges::find_if(windows, [](const TWaylandWindow& w) { return w.Focused; });
        ASSERT_NE(focused, windows.end()) << "no window of the program's has the focus";
        EXPECT_EQ(std::tuple(focused->X, focused->Y, focused->Width, focused->Height), c.Places.front());
        EXPECT_TRUE(session.Kill("grelin"));
        EXPECT_EQ(grelin.Process->WaitExit(10s), std::optional<int>(0));
        const std::string log = grelin.Errors();
        EXPECT_FALSE(std::regex_search(log, std::regex(R"(gtk_surface1@\d+\.present\()"))) << "a window asked to come back";
        const std::size_t complaint = log.find("grelin:");
        EXPECT_EQ(complaint, std::string::npos) << log.substr(complaint == std::string::npos ? 0 : complaint, 300);
    }
}

// With Monitors=All the message on each output is drawn for that output's own scale: on sway, an
// output at scale 2 or 1.25 beside the primary one at scale 1, both of 640 x 480 pixels, shows it
// where the primary one does in pixels, that many times as tall.
TEST(WaylandDesktop, EachOutputsMessageIsSizedForItsOwnScale) {
    for (const double scale : {2.0, 1.25}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        TWaylandSession session(640, 480, 1, Pattern(640, 480), TWaylandDesktop::Sway, 2);
        // The output left of the origin keeps its place, now narrower in the layout.
        session.ScaleOutput("HEADLESS-2", scale);
        TWaylandGrelin grelin(session, Settings(4, 100) + "PrintString=Grelin\nMonitors=All\n", DirectCopy);
        ASSERT_TRUE(WaitUntil(20s, [&] {
            const std::vector<TWaylandWindow> windows = session.FindWindows("grelin");
            return windows.size() == 2 && std::ranges::all_of(windows, Fullscreen);
        })) << grelin.Errors();
        const TPicture desktop = session.CaptureOutput("HEADLESS-1", 1);
        ASSERT_TRUE(WaitUntil(5s, [&] {
            session.Click(640 + 320, 240);
            return CountDifferences(session.CaptureOutput("HEADLESS-1", 1), desktop) > 640 * 480 / 4;
        })) << "the click started no show";
        const auto messageOn = [&](const std::string& output, double outputScale) {
            return StillPicture([&] { return session.CaptureOutput(output, outputScale); },
                                [](const TPicture& p) { return p.Lit() && p.Pixels.front() == 0; });
        };
        const auto [pl, primaryTop, pr, primaryBottom] = messageOn("HEADLESS-1", 1).LitBounds();
        const TPicture other = messageOn("HEADLESS-2", scale);
        ASSERT_EQ(std::tuple(other.Width, other.Height), std::tuple(640, 480));
        const auto [left, top, right, bottom] = other.LitBounds();
        EXPECT_GE(primaryBottom - primaryTop, 30);
        EXPECT_LE(primaryBottom - primaryTop, 60);
        EXPECT_GE(left, 120);
        EXPECT_GE(top, 320);
        EXPECT_GE(bottom - top, (primaryBottom - primaryTop) * (scale - 0.2)) << "the message is not sized for its output's scale";
        EXPECT_LE(bottom - top, (primaryBottom - primaryTop) * (scale + 0.2));
        ExpectCleanClose(session, grelin);
    }
}

// On weston no portal backend serves the desktop: xdg-desktop-portal 1.16 would hand the request
// to GNOME's backend, which never answers where GNOME Shell does not run. The program tells so
// from the portal's own description of its backends, and its error box stands at once, well
// before the portal's 30 s would have run out. What the program asks of the compositor shows the
// box (weston gives no pictures or window list): a toplevel titled "Grelin", never fullscreen.
TEST(WestonDesktop, WhereNoPortalServesTheDesktopTheBoxComesAtOnce) {
    TWaylandSession session(640, 480, 1, Pattern(640, 480), TWaylandDesktop::Weston);
    TWaylandGrelin grelin(session, std::nullopt, {{"WAYLAND_DEBUG", "client"}});
    std::string requests;
    ASSERT_TRUE(WaitUntil(20s, [&] {
        requests = grelin.Errors();
        return requests.find("xdg_toplevel@") != std::string::npos && requests.find("set_title(\"Grelin\")") != std::string::npos;
    })) << "no box within 20 s: " << requests.substr(0, 3000);
    EXPECT_EQ(requests.find("set_fullscreen"), std::string::npos);
    EXPECT_TRUE(grelin.Process->Running()) << "the box is not waiting for the user";
}

// The desktops of Debian 13 and later, run inside such a root (tests/roots/root.sh): these tests
// are left out of the run on this machine's own desktops.
//
// The show on each, from the first picture, which is the desktop as it was, to the desktop's
// close command, which ends the program with 0: through the compositor's own copy and the
// portal's, and at a fractional scale, where sway and labwc offer the fractional-scale protocol:
// the window covers the output in its own pixels, and the message is sized for the scale.
TEST(NewerDesktops, ShowFromTheFirstPictureToTheClose) {
    const struct {
        TWaylandDesktop Desktop;
        const char* Name;
        const std::map<std::string, std::string>& Copy;
        int Width = 640, Height = 480;
        double Scale = 1;
    } cases[] = {
        {TWaylandDesktop::Sway, "sway, direct", DirectCopy},
        {TWaylandDesktop::Sway, "sway, portal", PortalCopy},
        {TWaylandDesktop::Labwc, "labwc, direct", DirectCopy},
        {TWaylandDesktop::Labwc, "labwc, portal", PortalCopy},
        {TWaylandDesktop::Sway, "sway at 1.5, direct", DirectCopy, 960, 720, 1.5},
        {TWaylandDesktop::Labwc, "labwc at 1.5, direct", DirectCopy, 960, 720, 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TWaylandSession session(c.Width, c.Height, c.Scale, Pattern(c.Width, c.Height), c.Desktop);
        // labwc's copy holds the pointer of a seat whose pointer has never moved, which the
        // screen does not show: it is moved first, as a user's always has.
        session.MovePointer(session.LogicalWidth - 10, session.LogicalHeight - 10);
        const TPicture desktop = CaptureWhenStill(session, {});
        TWaylandGrelin grelin(session, Settings(4, 10) + "PrintString=Grelin\n", c.Copy);
        const std::optional<TWaylandWindow> window = session.WaitForWindow("grelin", 10s, Fullscreen);
        ASSERT_TRUE(window) << grelin.Errors();
        if (c.Desktop == TWaylandDesktop::Sway) {
            EXPECT_EQ(std::tuple(window->X, window->Y, window->Width, window->Height),
                      std::tuple(0, 0, session.LogicalWidth, session.LogicalHeight));
        }
        EXPECT_TRUE(WaitUntil(5s, [&] { return session.Capture() == desktop; }))
            << "the first picture is not the desktop: " << CountDifferences(session.Capture(), desktop) << " pixels differ";
        ASSERT_TRUE(WaitUntil(5s, [&] {
            session.Click(session.LogicalWidth / 2, session.LogicalHeight / 2);
            const TPicture screen = session.Capture();
            return CountDifferences(screen, desktop) > screen.Pixels.size() / 4;
        })) << "the show did not begin";
        const TPicture message = CaptureWhenStill(session, [](const TPicture& p) { return p.Lit() && p.Pixels.front() == 0; });
        const auto [left, top, right, bottom] = message.LitBounds();
        EXPECT_GE(left, c.Height / 4);
        EXPECT_LE(left, c.Height / 4 + 10 * c.Scale);
        EXPECT_GE(top, c.Width / 2);
        EXPECT_GE(bottom - top, 30 * c.Scale) << "the message is not sized for the scale";
        EXPECT_LE(bottom - top, 60 * c.Scale);
        ExpectCleanClose(session, grelin);
    }
}

TEST(NewerDesktops, ALaterWindowEndsUpUnderTheFrozenDesktop) {
    for (const TWaylandDesktop desktop : {TWaylandDesktop::Sway, TWaylandDesktop::Labwc}) {
        SCOPED_TRACE(desktop == TWaylandDesktop::Sway ? "sway" : "labwc");
        ExpectALaterWindowEndsUpUnderTheFrozenDesktop(desktop);
    }
}

}  // namespace
