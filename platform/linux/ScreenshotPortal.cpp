// The desktop's Screenshot portal, asked over the session bus for a picture of the whole desktop
// without asking the user: the way to the screen that every Linux desktop with a portal offers.

#include "platform/linux/ScreenshotPortal.h"

#include "platform/Exception.h"
#include "platform/linux/Deadline.h"
#include "platform/linux/SessionBus.h"
#include "platform/linux/SessionDesktop.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

void ScreenCopyFailed(const std::string& why) { throw Exception("The screen could not be copied: " + why); }

namespace {

// The portal may first ask the user for leave on some desktops.
constexpr std::uint32_t ResponseTimeoutMs = 30000;
constexpr int CallTimeoutMs = 10000;
// A non-interactive request that the portal answers "cancelled" is asked again while time is left.
constexpr std::uint32_t PortalCancelled = 1;
constexpr const char* PortalName = "org.freedesktop.portal.Desktop";
constexpr const char* ScreenshotInterface = "org.freedesktop.portal.Screenshot";
constexpr const char* RequestInterface = "org.freedesktop.portal.Request";
constexpr const char* ScreenshotBackendInterface = "org.freedesktop.impl.portal.Screenshot";

struct TResponse {
    bool Arrived = false;
    std::uint32_t Code = 2;
    std::string Uri;
};

void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data) {
    auto* response = static_cast<TResponse*>(data);
    if (response->Arrived || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response->Code, &results);
    const gchar* uri = nullptr;
    if (g_variant_lookup(results, "uri", "&s", &uri)) response->Uri = uri;
    g_variant_unref(results);
    response->Arrived = true;
}

using TReply = std::unique_ptr<GVariant, void (*)(GVariant*)>;

// A method call's reply, or the exception that says what the portal is missing or why it failed.
TReply Call(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
            GVariant* parameters, const char* replyType) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, parameters, G_VARIANT_TYPE(replyType),
                                                  G_DBUS_CALL_FLAGS_NONE, CallTimeoutMs, nullptr, &error);
    if (reply != nullptr) return {reply, g_variant_unref};
    const bool missing = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
                         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
    const std::string message = error->message;
    g_error_free(error);
    if (missing) ScreenCopyFailed("the desktop offers no screenshot portal (" + std::string(ScreenshotInterface) + ")");
    ScreenCopyFailed("the screenshot portal failed: " + message);
}

// The unique bus name of the portal, started if the bus starts it on demand. Any program on the
// bus may send a signal that looks like the portal's answer; only the portal's own name, which
// the bus stamps on everything the portal sends, tells the real one.
std::string PortalOwner(GDBusConnection* bus) {
    Call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "StartServiceByName",
         g_variant_new("(su)", PortalName, 0u), "(u)");
    const TReply owner = Call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                              g_variant_new("(s)", PortalName), "(s)");
    const gchar* name = nullptr;
    g_variant_get(owner.get(), "(&s)", &name);
    return name;
}

// A request token that no other program can predict: the portal's request path is made of it.
std::string NewToken() {
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) ScreenCopyFailed("no random numbers for the request");
    std::string token = "grelin_";
    for (const unsigned char byte : bytes) token += "0123456789abcdef"[byte >> 4], token += "0123456789abcdef"[byte & 15];
    return token;
}

// The picture the portal wrote for this request, opened and then removed, since it was written
// for the program alone. Only a regular file of the user's, not a link, written since the
// request was made counts as that: it is removed whatever it holds; anything else is left as it
// is.
TPortalPicture TakePortalFile(const std::string& path, const timespec& requested) {
    TFileDescriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (file.Fd < 0 || fstat(file.Fd, &status) != 0) {
        ScreenCopyFailed("the screenshot portal's file " + path + " cannot be read: " + std::strerror(errno));
    }
    const bool written = status.st_mtim.tv_sec > requested.tv_sec ||
                         (status.st_mtim.tv_sec == requested.tv_sec && status.st_mtim.tv_nsec >= requested.tv_nsec);
    if (!S_ISREG(status.st_mode) || status.st_uid != getuid() || !written) {
        ScreenCopyFailed("the screenshot portal named " + path + ", which is no picture written for this request");
    }
    // The same file, not one put in its place since it was opened.
    struct stat now {};
    if (lstat(path.c_str(), &now) == 0 && now.st_dev == status.st_dev && now.st_ino == status.st_ino) unlink(path.c_str());
    return {std::move(file), path};
}

// One non-interactive screenshot request, and the portal's answer to it if it came within
// `timeoutMs`; a request left unanswered is closed.
TResponse AskPortal(GDBusConnection* bus, const std::string& portal, std::uint32_t timeoutMs, timespec& requested) {
    // The portal answers on a request object whose path it derives from our name and token.
    std::string sender = g_dbus_connection_get_unique_name(bus) + 1;
    std::replace(sender.begin(), sender.end(), '.', '_');
    const std::string token = NewToken();
    std::string request = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;

    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    TResponse response;
    const auto subscribe = [&] {
        return g_dbus_connection_signal_subscribe(bus, portal.c_str(), RequestInterface, "Response", request.c_str(), nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, OnResponse, &response, nullptr);
    };
    guint subscription = subscribe();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
    clock_gettime(CLOCK_REALTIME_COARSE, &requested);
    std::exception_ptr failure;
    try {
        const TReply reply = Call(bus, portal.c_str(), "/org/freedesktop/portal/desktop", ScreenshotInterface, "Screenshot",
                                  g_variant_new("(sa{sv})", "", &options), "(o)");
        // Portals older than request tokens choose the path themselves.
        const gchar* handle = nullptr;
        g_variant_get(reply.get(), "(&o)", &handle);
        if (request != handle) {
            g_dbus_connection_signal_unsubscribe(bus, subscription);
            request = handle;
            subscription = subscribe();
        }
        const TDeadline deadline(timeoutMs);
        while (!response.Arrived && !deadline.Passed()) {
            // Wakes at least every 100 ms to look at the clock.
            GSource* tick = g_timeout_source_new(100);
            g_source_set_callback(tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
            g_source_attach(tick, context);
            g_main_context_iteration(context, TRUE);
            g_source_destroy(tick);
            g_source_unref(tick);
        }
        if (!response.Arrived) {
            // A dialog the desktop shows for the request would otherwise outlive the wait.
            g_dbus_connection_call(bus, portal.c_str(), request.c_str(), RequestInterface, "Close", nullptr, nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, CallTimeoutMs, nullptr, nullptr, nullptr);
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    if (failure) std::rethrow_exception(failure);
    return response;
}

// The answer the user gave to the desktop's question "Allow Applications to Take Screenshots?",
// which xdg-desktop-portal keeps in its permission store under the empty name for a program that
// is not a Flatpak.
enum class TScreenshotAnswer { None, Yes, No, Unknown };

TScreenshotAnswer StoredScreenshotAnswer(GDBusConnection* bus) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
        "org.freedesktop.impl.portal.PermissionStore", "Lookup", g_variant_new("(ss)", "screenshot", "screenshot"),
        G_VARIANT_TYPE("(a{sas}v)"), G_DBUS_CALL_FLAGS_NONE, CallTimeoutMs, nullptr, &error);
    if (reply == nullptr) {
        // No table: nothing answered yet. Any other failure tells nothing.
        gchar* name = g_dbus_error_get_remote_error(error);
        const bool notFound = name != nullptr && std::strcmp(name, "org.freedesktop.portal.Error.NotFound") == 0;
        g_free(name);
        g_error_free(error);
        return notFound ? TScreenshotAnswer::None : TScreenshotAnswer::Unknown;
    }
    GVariant* permissions = g_variant_get_child_value(reply, 0);
    GVariant* answer = g_variant_lookup_value(permissions, "", G_VARIANT_TYPE("as"));
    TScreenshotAnswer stored = TScreenshotAnswer::None;
    if (answer != nullptr) {
        const gchar* first = nullptr;
        if (g_variant_n_children(answer) > 0) g_variant_get_child(answer, 0, "&s", &first);
        stored = first == nullptr ? TScreenshotAnswer::Unknown
                 : std::strcmp(first, "yes") == 0 ? TScreenshotAnswer::Yes
                 : std::strcmp(first, "no") == 0  ? TScreenshotAnswer::No
                                                  : TScreenshotAnswer::Unknown;
        g_variant_unref(answer);
    }
    g_variant_unref(permissions);
    g_variant_unref(reply);
    return stored;
}

// GNOME's portal asks that question before the first picture of every program that is not a
// Flatpak, and so does xdg-desktop-portal 1.18 and later on KDE, once Plasma's backend takes part
// in it (its Screenshot interface at version 2, from Plasma 6.4).
bool DesktopAsksBeforeScreenshots(GDBusConnection* bus) {
    if (DesktopIs("GNOME")) return true;
    if (!DesktopIs("KDE")) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.impl.portal.desktop.kde", "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", ScreenshotBackendInterface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        CallTimeoutMs, nullptr, nullptr);
    if (reply == nullptr) return false;
    GVariant* version = nullptr;
    g_variant_get(reply, "(v)", &version);
    const bool asks = g_variant_is_of_type(version, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(version) >= 2;
    g_variant_unref(version);
    g_variant_unref(reply);
    return asks;
}

// Why the portal gave no picture, in the user's terms: "refused" only where the user said no.
[[noreturn]] void PortalGaveNoPicture(GDBusConnection* bus, const TResponse& response, const std::function<bool()>& desktopAsks) {
    const std::string waited = std::to_string(ResponseTimeoutMs / 1000) + " s";
    const TScreenshotAnswer answer = StoredScreenshotAnswer(bus);
    if (answer == TScreenshotAnswer::No) {
        ScreenCopyFailed("the desktop was told that programs may not take screenshots (its question \"Allow Applications to Take "
                         "Screenshots?\" was answered No); the README says how to allow it");
    }
    if (answer == TScreenshotAnswer::None && desktopAsks()) {
        ScreenCopyFailed("the desktop asked whether programs may take screenshots and had no answer " +
                         (response.Arrived ? std::string("before its portal gave up") : "within " + waited) +
                         "; start the program again and answer the question at once");
    }
    if (!response.Arrived) ScreenCopyFailed("the screenshot portal did not answer within " + waited);
    ScreenCopyFailed(response.Code == PortalCancelled ? "the screenshot portal answered that the request was cancelled"
                                                      : "the screenshot portal gave up on the request");
}

// A portal backend, as its .portal file describes it.
struct TPortalBackend {
    std::string File, BusName;
    std::vector<std::string> Interfaces, Desktops;
};

std::vector<std::string> ListOf(GKeyFile* file, const char* key) {
    std::vector<std::string> list;
    gchar** values = g_key_file_get_string_list(file, "portal", key, nullptr, nullptr);
    for (gchar** value = values; value != nullptr && *value != nullptr; ++value) {
        if (**value != '\0') list.emplace_back(*value);
    }
    g_strfreev(values);
    return list;
}

// The backends xdg-desktop-portal knows, by file name; none where their folder cannot be read.
std::vector<TPortalBackend> PortalBackends() {
    const char* named = std::getenv("XDG_DESKTOP_PORTAL_DIR");
    const std::string folder = named != nullptr ? named : "/usr/share/xdg-desktop-portal/portals";
    GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
    if (dir == nullptr) return {};
    std::vector<TPortalBackend> backends;
    while (const gchar* name = g_dir_read_name(dir)) {
        if (!g_str_has_suffix(name, ".portal")) continue;
        gchar* path = g_build_filename(folder.c_str(), name, nullptr);
        GKeyFile* file = g_key_file_new();
        if (g_key_file_load_from_file(file, path, G_KEY_FILE_NONE, nullptr)) {
            gchar* busName = g_key_file_get_string(file, "portal", "DBusName", nullptr);
            backends.push_back({name, busName != nullptr ? busName : "", ListOf(file, "Interfaces"), ListOf(file, "UseIn")});
            g_free(busName);
        }
        g_key_file_free(file);
        g_free(path);
    }
    g_dir_close(dir);
    std::ranges::sort(backends, {}, &TPortalBackend::File);
    return backends;
}

// Whether a portals.conf of xdg-desktop-portal 1.17 or later may choose the backends: those
// versions pick no backend blindly, and are trusted to answer or fail at once.
bool PortalConfigured() {
    std::vector<std::string> folders = {"/usr/share/xdg-desktop-portal", "/etc/xdg/xdg-desktop-portal"};
    folders.push_back(std::string(g_get_user_config_dir()) + "/xdg-desktop-portal");
    for (const std::string& folder : folders) {
        GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
        if (dir == nullptr) continue;
        bool found = false;
        while (const gchar* name = g_dir_read_name(dir)) found = found || g_str_has_suffix(name, "portals.conf");
        g_dir_close(dir);
        if (found) return true;
    }
    return false;
}

bool NameOwned(GDBusConnection* bus, const char* name) {
    const TReply owned = Call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                              g_variant_new("(s)", name), "(b)");
    gboolean has = FALSE;
    g_variant_get(owned.get(), "(b)", &has);
    return has != FALSE;
}

// xdg-desktop-portal 1.16 hands a request to the first backend, by file name, whose UseIn names
// one of the session's desktops, and where none does, to the first that has the interface,
// whatever desktop it serves: on weston that is GNOME's, which never answers. The backends of
// GNOME, KDE and wlroots desktops each need their own compositor, which the program can see: where
// the chosen one's is missing the portal cannot answer, and the program says so at once rather
// than wait out its bound. Any other backend, and a portal whose choice cannot be told, is asked.
void RefuseWhereNoBackendServes(GDBusConnection* bus, bool compositorCopies) {
    if (PortalConfigured()) return;
    std::vector<TPortalBackend> backends = PortalBackends();
    std::erase_if(backends, [](const TPortalBackend& b) {
        return std::ranges::find(b.Interfaces, std::string(ScreenshotBackendInterface)) == b.Interfaces.end();
    });
    if (backends.empty()) return;
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string desktops = current != nullptr ? current : "";
    const TPortalBackend* named = nullptr;
    gchar** names = g_strsplit(desktops.c_str(), ":", -1);
    for (gchar** name = names; *name != nullptr && named == nullptr; ++name) {
        const auto serves = [&](const TPortalBackend& b) {
            return std::ranges::any_of(b.Desktops, [&](const std::string& d) { return g_ascii_strcasecmp(d.c_str(), *name) == 0; });
        };
        if (const auto found = std::ranges::find_if(backends, serves); found != backends.end()) named = &*found;
    }
    g_strfreev(names);
    const TPortalBackend* chosen = named != nullptr ? named : &backends.front();

    const std::string& backend = chosen->BusName;
    bool serves = true;
    const char* needs = "";
    if (backend == "org.freedesktop.impl.portal.desktop.gnome") {
        serves = NameOwned(bus, "org.gnome.Shell"), needs = "GNOME Shell";
    } else if (backend == "org.freedesktop.impl.portal.desktop.kde") {
        serves = NameOwned(bus, "org.kde.KWin"), needs = "KWin";
    } else if (backend == "org.freedesktop.impl.portal.desktop.wlr") {
        serves = compositorCopies, needs = "a wlroots compositor";
    }
    if (serves) return;
    ScreenCopyFailed("the desktop's screenshot portal would hand the request to " + chosen->File + ", which needs " + needs +
                     ", and no portal serves " + (desktops.empty() ? std::string("a session that names no desktop (XDG_CURRENT_DESKTOP is unset)")
                                                                     : "the desktop \"" + desktops + "\""));
}

}  // namespace

TPortalPicture TakePortalScreenshot(bool compositorCopies) {
    const TSessionBus bus;
    if (!bus) ScreenCopyFailed("there is no session bus, so no screenshot portal (" + std::string(ScreenshotInterface) + ")");
    RefuseWhereNoBackendServes(bus.get(), compositorCopies);
    const std::string portal = PortalOwner(bus.get());

    // KDE's portal (Plasma 5.27) fails many non-interactive requests with 1, "cancelled", where no
    // one was asked: its screenshot comes through a pipe that breaks when the portal reads it a
    // little late. Tries fail independently, so the program asks again at once; every try comes
    // out of the one bound. Where the desktop asks the user first, "cancelled" is the user's
    // answer, or the portal's end of a question left unanswered: asking again would ask again.
    // Whether it asks is looked up once, and only where it matters.
    std::optional<bool> asks;
    const auto desktopAsks = [&] {
        if (!asks) asks = DesktopAsksBeforeScreenshots(bus.get());
        return *asks;
    };
    const TDeadline deadline(ResponseTimeoutMs);
    timespec requested{};
    TResponse response;
    for (;;) {
        response = AskPortal(bus.get(), portal, deadline.Left(), requested);
        if (!response.Arrived || response.Code != PortalCancelled || deadline.Passed() || desktopAsks()) break;
    }
    // GNOME 43's portal gives up on its own question after some 25 s without a word, the newer
    // portals with an answer of their own: the question stays on the screen until it is answered.
    if (!response.Arrived || response.Code != 0) PortalGaveNoPicture(bus.get(), response, desktopAsks);
    gchar* path = g_filename_from_uri(response.Uri.c_str(), nullptr, nullptr);
    if (path == nullptr) ScreenCopyFailed("the screenshot portal gave no file but \"" + response.Uri + "\"");
    const std::string file = path;
    g_free(path);
    return TakePortalFile(file, requested);
}
