// KDE Plasma (5.27 and 6) puts a window that opens later above a fullscreen one, gives it the keyboard,
// and lists every window in its task bar; a Wayland program can ask for none of that to change.
// KWin's scripts can: the program hands KWin a script that keeps this process's windows above
// every other, out of the task bar, the switcher and the pager, and takes the keyboard back for
// them from any ordinary window that takes it, so that Alt+F4 always reaches the program. The
// script unloads itself once the program's windows are gone or the program has ended; its text
// lives in memory that KWin reads through /proc, so nothing is written to disk.

#include "platform/wayland/KWin.h"

#include "platform/linux/SessionBus.h"
#include "platform/linux/SessionDesktop.h"

#include <gio/gio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace {

// KWin answers its scripting interface at once, or not at all.
constexpr int ScriptingTimeoutMs = 1000;

// Everything but the first lines, which name this process. KWin 5 and KWin 6 name the same
// calls and signals differently (clientList and windowList, clientAdded and windowAdded...): the
// script speaks whichever `workspace` offers, and where it offers neither it unloads at once and
// changes nothing. Windows are told apart by internalId, since a window is a new object at every
// look. Taking the keyboard back inside the activation signal leaves two windows marked active,
// and Alt+F4 then closes the other one: it waits for a zero-length timer. It does so at most a
// few times a second, so that two programs that each keep themselves in front cannot keep KWin
// busy, and never from notifications or on-screen displays, which are no ordinary windows, nor
// while the screen is locked: KWin's windows carry no mark of the lock screen, so the screen
// saver is asked.
constexpr const char* ScriptBody = R"js(
const mostTakesASecond = 5;
const kwin6 = typeof workspace.windowList === "function";
const kwin5 = !kwin6 && typeof workspace.clientList === "function";
const windowsNow = kwin6 ? function () { return workspace.windowList(); } : function () { return workspace.clientList(); };
const windowAdded = kwin6 ? workspace.windowAdded : workspace.clientAdded;
const windowRemoved = kwin6 ? workspace.windowRemoved : workspace.clientRemoved;
const windowActivated = kwin6 ? workspace.windowActivated : workspace.clientActivated;
const activeWindowProperty = kwin6 ? "activeWindow" : "activeClient";
let ours = [];
let seenOne = false;
let takes = [];

function unload() {
    callDBus("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript", scriptName);
}

function isOurs(window) {
    return window && window.pid === programPid && window.resourceClass == appId;
}

function same(a, b) {
    return a.internalId.toString() == b.internalId.toString();
}

function adopt(window) {
    if (!isOurs(window) || ours.some(function (known) { return same(known, window); })) return;
    window.keepAbove = true;
    window.skipTaskbar = true;
    window.skipSwitcher = true;
    window.skipPager = true;
    ours.push(window);
    seenOne = true;
}

function forget(window) {
    ours = ours.filter(function (known) { return !same(known, window); });
    if (seenOne && ours.length === 0) unload();
}

function isOrdinary(window) {
    return window.normalWindow || window.dialog || window.utility;
}

function activateOurs() {
    const active = workspace[activeWindowProperty];
    if (ours.length > 0 && !(active && isOurs(active))) workspace[activeWindowProperty] = ours[ours.length - 1];
}

// Calls `then` unless the screen is locked; a session without a screen saver has no lock screen.
function unlessLocked(then) {
    callDBus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", "org.freedesktop.ScreenSaver",
             function (served) {
        if (!served) {
            then();
            return;
        }
        callDBus("org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver", "GetActive",
                 function (locked) { if (!locked) then(); });
    });
}

function takeKeyboardBack() {
    const now = Date.now();
    takes = takes.filter(function (at) { return now - at < 1000; });
    if (takes.length >= mostTakesASecond) return;
    takes.push(now);
    const later = new QTimer();
    later.singleShot = true;
    later.interval = 0;
    later.timeout.connect(function () { unlessLocked(activateOurs); });
    later.start();
}

if (!kwin6 && !kwin5) {
    unload();
} else {
    windowsNow().forEach(adopt);
    windowAdded.connect(adopt);
    windowRemoved.connect(forget);
    windowActivated.connect(function (window) {
        if (window && ours.length > 0 && !isOurs(window) && isOrdinary(window)) takeKeyboardBack();
    });
    // A program that ends before its window shows, or whose end KWin does not see as a window's
    // removal, leaves its bus name behind.
    const heartbeat = new QTimer();
    heartbeat.interval = 500;
    heartbeat.timeout.connect(function () {
        callDBus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", programBusName,
                 function (owned) { if (!owned) unload(); });
    });
    heartbeat.start();
}
)js";

std::string JavaScriptString(const std::string& text) {
    gchar* quoted = g_strescape(text.c_str(), nullptr);
    std::string result = std::string("\"") + quoted + "\"";
    g_free(quoted);
    return result;
}

// KWin's answer, or null where it gave none.
GVariant* Call(GDBusConnection* bus, const char* method, GVariant* arguments, const GVariantType* replyType) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", method, arguments,
                                                  replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START, ScriptingTimeoutMs, nullptr, &error);
    if (reply == nullptr) g_error_free(error);
    return reply;
}

// Loads the script under that name and runs it; false where KWin did not take it.
bool RunScript(GDBusConnection* bus, const std::string& path, const std::string& name) {
    GVariant* loaded = Call(bus, "loadScript", g_variant_new("(ss)", path.c_str(), name.c_str()), G_VARIANT_TYPE("(i)"));
    if (loaded == nullptr) return false;
    gint32 id = -1;
    g_variant_get(loaded, "(i)", &id);
    g_variant_unref(loaded);
    if (id < 0) return false;
    // start() runs every loaded script not yet running: KWin 5.27 may give a new script the id of
    // one unloaded before, so running it by its id could run another.
    if (GVariant* started = Call(bus, "start", nullptr, nullptr)) {
        g_variant_unref(started);
        return true;
    }
    if (GVariant* unloaded = Call(bus, "unloadScript", g_variant_new("(s)", name.c_str()), nullptr)) g_variant_unref(unloaded);
    return false;
}

}  // namespace

void KeepAboveOnKWin() {
    static bool asked = false;
    if (asked || !DesktopIs("KDE")) return;
    asked = true;
    // The connection stays open while the program runs: its name is the script's sign of life.
    static const TSessionBus bus;
    if (!bus) return;
    const std::string name = "grelin-" + std::to_string(getpid());
    const std::string script = "const programPid = " + std::to_string(getpid()) + ";\nconst appId = \"grelin\";\n" +
                               "const scriptName = " + JavaScriptString(name) + ";\nconst programBusName = " +
                               JavaScriptString(g_dbus_connection_get_unique_name(bus.get())) + ";\n" + ScriptBody;
    // KWin reads the text when the script starts; the memory stays until the program ends.
    const int fd = memfd_create("grelin-kwin-script", MFD_CLOEXEC);
    if (fd < 0) return;
    if (write(fd, script.data(), script.size()) != static_cast<ssize_t>(script.size())) {
        close(fd);
        return;
    }
    const std::string path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
    if (!RunScript(bus.get(), path, name)) close(fd);
}
