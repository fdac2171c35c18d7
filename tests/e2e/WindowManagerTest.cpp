// The program under the X11 window managers that users run, each started as its session starts
// it: the window covers the monitor with the desktop's own picture, stays above a window that
// comes later, plays the show with nothing over it, and closes with the desktop's close keys.
// What a window manager does not let a program do is written in its row as an expectation.

#include <gtest/gtest.h>

#include "VirtualDesktop.h"

#define Screen XScreen
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#undef Screen

#include <algorithm>

namespace {

constexpr int Width = 800, Height = 600;

struct TWindowManager {
    const char* Name;
    // The session's programs, the window manager first.
    std::vector<std::vector<std::string>> Session;
    // None where the close command is in a menu only, or comes from a pager instead.
    std::vector<const char*> CloseKeys;
    // A panel that keeps itself above every window stays over the show: xfwm4 stacks a dock
    // that asks to be above (tint2's default) over fullscreen windows, by design.
    bool PanelAbove = false;
    // Closed as a pager or a task bar closes a window: by asking the window manager.
    bool CloseFromPager = false;
};

void PrintTo(const TWindowManager& manager, std::ostream* out) { *out << manager.Name; }

const TProgram Linux{ProgramUnderTest(GRELIN_BINARY), "grelin", {}, "grelin"};

// The screen once two pictures a moment apart are the same.
TPicture StillScreen(const TVirtualDesktop& desktop) { return StillPicture([&] { return desktop.Capture(); }, {}, 10s); }

// The rows above the bottom eighth of the screen, where a panel of the desktop would stand.
constexpr int PanelTop = Height * 7 / 8;
TPicture AbovePanel(const TPicture& picture) {
    return {picture.Width, PanelTop, {picture.Pixels.begin(), picture.Pixels.begin() + picture.Width * PanelTop}};
}

// What a pager or a task bar sends when the user closes a window from it.
void AskWindowManagerToClose(const TVirtualDesktop& desktop, Window window) {
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(desktop.Dpy, "_NET_CLOSE_WINDOW", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = CurrentTime;
    close.xclient.data.l[1] = 2;  // from a pager
    XSendEvent(desktop.Dpy, DefaultRootWindow(desktop.Dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &close);
    XSync(desktop.Dpy, False);
}

// An ordinary program's window that shows up over the desktop and asks to be active.
Window OpenLaterWindow(const TVirtualDesktop& desktop) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x00FF00;
    const Window later = XCreateWindow(desktop.Dpy, DefaultRootWindow(desktop.Dpy), 100, 100, 300, 200, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWBackPixel, &attributes);
    XStoreName(desktop.Dpy, later, "later");
    // Placed by the program, as most place themselves: twm would otherwise have the user place
    // it, and hold the server meanwhile.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = 100, hints.y = 100, hints.width = 300, hints.height = 200;
    XSetWMNormalHints(desktop.Dpy, later, &hints);
    XMapRaised(desktop.Dpy, later);
    desktop.Activate(later, 1);
    return later;
}

class WindowManager : public testing::TestWithParam<TWindowManager> {};

TEST_P(WindowManager, CoversStaysAbovePlaysAndCloses) {
    const TWindowManager& manager = GetParam();
    TVirtualDesktop desktop(Width, Height, false);
    desktop.ShowPattern();
    desktop.StartSession(manager.Session);
    const TPicture before = StillScreen(desktop);

    TGrelin grelin(Linux, desktop, "[Grelin]\nBlockSize=4\nWaitTime=20\nPrintString=Grelin\n");
    ASSERT_TRUE(grelin.WaitForWindow()) << grelin.Errors();
    const Window window = grelin.FindWindow();

    // Covers: the window at the monitor's corner at its size, showing what the desktop showed.
    XWindowAttributes attributes{};
    Window child = 0;
    int x = -1, y = -1;
    const bool placed = WaitUntil(5s, [&] {
        XGetWindowAttributes(desktop.Dpy, window, &attributes);
        XTranslateCoordinates(desktop.Dpy, window, DefaultRootWindow(desktop.Dpy), 0, 0, &x, &y, &child);
        return std::tuple(x, y, attributes.width, attributes.height) == std::tuple(0, 0, Width, Height);
    });
    EXPECT_TRUE(placed) << "window at " << x << "," << y << " " << attributes.width << "x" << attributes.height;
    EXPECT_TRUE(WaitUntil(5s, [&] { return desktop.Capture() == before; }))
        << CountDifferences(desktop.Capture(), before) << " pixels differ from the desktop";

    // Stays above: a window that opens later and asks to be active is covered again.
    const Window later = OpenLaterWindow(desktop);
    const Atom wmState = XInternAtom(desktop.Dpy, "WM_STATE", False);
    ASSERT_TRUE(WaitUntil(5s, [&] {
        int count = 0;
        Atom* properties = XListProperties(desktop.Dpy, later, &count);
        const bool managed = properties != nullptr && std::find(properties, properties + count, wmState) != properties + count;
        if (properties != nullptr) XFree(properties);
        return managed;
    })) << "the window manager did not take the later window";
    // A panel above everything shows the later window's button.
    const auto shown = [&](const TPicture& screen) { return manager.PanelAbove ? AbovePanel(screen) : screen; };
    EXPECT_TRUE(WaitUntil(5s, [&] { return shown(StillScreen(desktop)) == shown(before); }))
        << CountDifferences(shown(desktop.Capture()), shown(before)) << " pixels differ from the desktop with a later window open";

    // Plays: the show runs to its message, and nothing stands over it but the message. (Some
    // window managers draw a black desktop, over which the frames show little.)
    desktop.Click(Width / 2, Height / 2);
    TPicture message;
    EXPECT_TRUE(WaitUntil(20s, [&] {
        message = StillScreen(desktop);
        return message.Lit() && message.At(0, 0) == 0;
    }));
    const auto [left, top, right, bottom] = AbovePanel(message).LitBounds();
    EXPECT_GE(left, Width / 8);
    EXPECT_GE(top, Height / 2);
    EXPECT_LE(right, Width * 7 / 8);
    EXPECT_LT(bottom, PanelTop - 1);
    EXPECT_EQ(std::get<3>(message.LitBounds()) >= PanelTop, manager.PanelAbove) << "something is lit below the message";
    EXPECT_TRUE(desktop.PointerIsBlank());

    // Closes: the desktop's close keys, or a pager's close, or where neither is offered the
    // close request itself, end the program.
    ASSERT_EQ(desktop.SessionWindowManagerGone(), "");
    if (manager.CloseFromPager) {
        AskWindowManagerToClose(desktop, window);
    } else if (manager.CloseKeys.empty()) {
        grelin.RequestClose();
    } else {
        // The keys act on the active window: the program's, once the window manager has settled.
        EXPECT_TRUE(WaitUntil(5s, [&] { return desktop.ActiveWindow() == window; }))
            << "the program's window is not active, " << std::hex << desktop.ActiveWindow() << " is";
        desktop.PressKeys(manager.CloseKeys);
    }
    EXPECT_EQ(grelin.WaitExit(10s), std::optional<int>(0));
    // Nothing the program asked of the server or of the window manager was refused.
    EXPECT_EQ(grelin.Errors(), "");
}

// Each session as its users start it, less the clocks and load meters in its panels: one that
// changes between the picture of the desktop and the program's copy would tell them apart. For
// the same reason tint2 keeps only its task list, which is empty here: it draws its launcher's
// icons and the desktop's name only once they are found, which under load comes after the
// screen has looked still for a while.
std::vector<std::string> Shell(const std::string& command) { return {"sh", "-c", command}; }

INSTANTIATE_TEST_SUITE_P(
    X11, WindowManager,
    testing::Values(
        TWindowManager{"openbox", {{"openbox", "--sm-disable"}}, {"Alt_L", "F4"}},
        TWindowManager{"xfwm4", {{"xfwm4"}}, {"Alt_L", "F4"}},
        TWindowManager{"xfwm4_with_tint2",
                       {{"xfwm4"},
                        Shell("sed -e 's/^panel_items = .*/panel_items = T/' -e 's/^taskbar_name = .*/taskbar_name = 0/' "
                              "/etc/xdg/tint2/tint2rc >\"$HOME/tint2rc\" && exec tint2 -c \"$HOME/tint2rc\"")},
                       {"Alt_L", "F4"},
                       true},
        TWindowManager{"kwin_x11", {{"kwin_x11"}}, {"Alt_L", "F4"}},
        TWindowManager{"mutter", {{"mutter", "--x11"}}, {"Alt_L", "F4"}},
        // A first start of i3 asks whether to write a configuration: the user has one already.
        // It is closed as a pager closes it: under load i3 now and then lets keys made up by
        // XTest pass without acting on them.
        TWindowManager{"i3",
                       {Shell("mkdir -p \"$XDG_CONFIG_HOME/i3\" && grep -v i3-config-wizard /etc/i3/config | "
                              "sed 's/status_command i3status/status_command echo i3/' >\"$XDG_CONFIG_HOME/i3/config\" && exec i3")},
                       {},
                       false,
                       true},
        TWindowManager{"awesome",
                       {Shell("mkdir -p \"$XDG_CONFIG_HOME/awesome\" && grep -v '^ *mytextclock,$' /etc/xdg/awesome/rc.lua "
                              ">\"$XDG_CONFIG_HOME/awesome/rc.lua\" && exec awesome")},
                       {"Super_L", "Shift_L", "c"}},
        TWindowManager{"icewm",
                       {Shell("mkdir -p \"$HOME/.icewm\" && printf '%s=0\\n' TaskBarShowClock TaskBarShowCPUStatus TaskBarShowMEMStatus "
                              "TaskBarShowNetStatus TaskBarShowMailboxStatus >\"$HOME/.icewm/preferences\" && exec icewm")},
                       {"Alt_L", "F4"}},
        TWindowManager{"fluxbox",
                       {Shell("mkdir -p \"$HOME/.fluxbox\" && "
                              "echo 'session.screen0.toolbar.tools: workspacename, iconbar' >\"$HOME/.fluxbox/init\" && exec fluxbox")},
                       {"Alt_L", "F4"}},
        TWindowManager{"twm", {{"twm"}}, {}},
        // Cinnamon: muffin and the panel in one program, the panel's clock left out.
        TWindowManager{"cinnamon",
                       {Shell("gsettings set org.cinnamon enabled-applets \"$(gsettings get org.cinnamon enabled-applets | "
                              "sed \"s/, *'panel1:right:[0-9]*:calendar@cinnamon.org'//\")\" && exec cinnamon")},
                       {"Alt_L", "F4"}},
        // LXQt's session is openbox with LXQt's panel.
        TWindowManager{"lxqt",
                       {{"openbox", "--sm-disable"},
                        Shell("mkdir -p \"$XDG_CONFIG_HOME/lxqt\" && sed 's/,worldclock//' /usr/share/lxqt/panel.conf "
                              ">\"$XDG_CONFIG_HOME/lxqt/panel.conf\" && exec lxqt-panel")},
                       {"Alt_L", "F4"}},
        // bspwm's keys are sxhkd's, which the example configuration that users start from
        // starts unless one runs already (another test's, here).
        TWindowManager{"bspwm",
                       {Shell("mkdir -p \"$XDG_CONFIG_HOME/bspwm\" \"$XDG_CONFIG_HOME/sxhkd\" && "
                              "sed 's/^pgrep -x sxhkd > .dev.null || //' /usr/share/doc/bspwm/examples/bspwmrc "
                              ">\"$XDG_CONFIG_HOME/bspwm/bspwmrc\" && chmod +x \"$XDG_CONFIG_HOME/bspwm/bspwmrc\" && "
                              "cp /usr/share/doc/bspwm/examples/sxhkdrc \"$XDG_CONFIG_HOME/sxhkd/\" && exec bspwm")},
                       {"Super_L", "w"}},
        TWindowManager{"herbstluftwm", {{"herbstluftwm"}}, {"Alt_L", "Shift_L", "c"}},
        TWindowManager{"spectrwm",
                       {Shell("echo 'clock_enabled = 0' >\"$HOME/.spectrwm.conf\" && exec spectrwm")},
                       {"Alt_L", "x"}}),
    [](const testing::TestParamInfo<TWindowManager>& row) { return row.param.Name; });

}  // namespace
