// The copy of the screen on Wayland: a client may not read other windows, so the desktop's
// Screenshot portal takes the picture, non-interactively, and hands over a PNG file.

#include "platform/Application.h"
#include "platform/System.h"
#include "platform/wayland/Wayland.h"

#include <cairo.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <string>

namespace {

// The portal may first ask the user for leave on some desktops.
constexpr std::uint32_t ResponseTimeoutMs = 30000;
constexpr int CallTimeoutMs = 10000;
constexpr const char* PortalName = "org.freedesktop.portal.Desktop";
constexpr const char* ScreenshotInterface = "org.freedesktop.portal.Screenshot";
constexpr const char* RequestInterface = "org.freedesktop.portal.Request";

[[noreturn]] void Fail(const std::string& why) { throw Exception("The screen could not be copied: " + why); }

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

using TBus = std::unique_ptr<GDBusConnection, void (*)(void*)>;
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
    if (missing) Fail("the desktop offers no screenshot portal (" + std::string(ScreenshotInterface) + ")");
    Fail("the screenshot portal failed: " + message);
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
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) Fail("no random numbers for the request");
    std::string token = "grelin_";
    for (const unsigned char byte : bytes) token += "0123456789abcdef"[byte >> 4], token += "0123456789abcdef"[byte & 15];
    return token;
}

struct TFile {
    explicit TFile(int descriptor) : Descriptor(descriptor) {}
    ~TFile() {
        if (Descriptor >= 0) close(Descriptor);
    }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    int Descriptor;
};

cairo_status_t ReadFrom(void* file, unsigned char* data, unsigned int length) {
    while (length > 0) {
        const ssize_t got = read(static_cast<TFile*>(file)->Descriptor, data, length);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return CAIRO_STATUS_READ_ERROR;
        data += got;
        length -= static_cast<unsigned int>(got);
    }
    return CAIRO_STATUS_SUCCESS;
}

// The picture the portal wrote for this request, read and then removed, since it was written for
// the program alone. Only a regular file of the user's, not a link, written since the request
// was made and holding a PNG picture counts as that; anything else is left as it is.
cairo_surface_t* TakePortalFile(const std::string& path, const timespec& requested) {
    const TFile file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (file.Descriptor < 0 || fstat(file.Descriptor, &status) != 0) {
        Fail("the screenshot portal's file " + path + " cannot be read: " + std::strerror(errno));
    }
    const bool written = status.st_mtim.tv_sec > requested.tv_sec ||
                         (status.st_mtim.tv_sec == requested.tv_sec && status.st_mtim.tv_nsec >= requested.tv_nsec);
    if (!S_ISREG(status.st_mode) || status.st_uid != getuid() || !written) {
        Fail("the screenshot portal named " + path + ", which is no picture written for this request");
    }
    cairo_surface_t* picture = cairo_image_surface_create_from_png_stream(ReadFrom, const_cast<TFile*>(&file));
    if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(picture);
        Fail("the screenshot portal's file " + path + " is no PNG picture");
    }
    struct stat now {};
    if (lstat(path.c_str(), &now) == 0 && now.st_dev == status.st_dev && now.st_ino == status.st_ino) unlink(path.c_str());
    return picture;
}

cairo_surface_t* TakeScreenshot() {
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (connection == nullptr) {
        g_error_free(error);
        Fail("there is no session bus, so no screenshot portal (" + std::string(ScreenshotInterface) + ")");
    }
    const TBus bus(connection, g_object_unref);
    const std::string portal = PortalOwner(bus.get());

    // The portal answers on a request object whose path it derives from our name and token.
    std::string sender = g_dbus_connection_get_unique_name(bus.get()) + 1;
    std::replace(sender.begin(), sender.end(), '.', '_');
    const std::string token = NewToken();
    std::string request = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;

    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    TResponse response;
    const auto subscribe = [&] {
        return g_dbus_connection_signal_subscribe(bus.get(), portal.c_str(), RequestInterface, "Response", request.c_str(),
                                                  nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnResponse, &response, nullptr);
    };
    guint subscription = subscribe();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
    timespec requested{};
    clock_gettime(CLOCK_REALTIME_COARSE, &requested);
    std::exception_ptr failure;
    try {
        const TReply reply = Call(bus.get(), portal.c_str(), "/org/freedesktop/portal/desktop", ScreenshotInterface, "Screenshot",
                                  g_variant_new("(sa{sv})", "", &options), "(o)");
        // Portals older than request tokens choose the path themselves.
        const gchar* handle = nullptr;
        g_variant_get(reply.get(), "(&o)", &handle);
        if (request != handle) {
            g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
            request = handle;
            subscription = subscribe();
        }
        const std::uint32_t start = ReadTickCount();
        while (!response.Arrived && ReadTickCount() - start < ResponseTimeoutMs) {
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
            g_dbus_connection_call(bus.get(), portal.c_str(), request.c_str(), RequestInterface, "Close", nullptr, nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, CallTimeoutMs, nullptr, nullptr, nullptr);
            g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    if (failure) std::rethrow_exception(failure);

    if (!response.Arrived) Fail("the screenshot portal did not answer within " + std::to_string(ResponseTimeoutMs / 1000) + " s");
    if (response.Code != 0) Fail("the screenshot portal refused to take it");
    gchar* path = g_filename_from_uri(response.Uri.c_str(), nullptr, nullptr);
    if (path == nullptr) Fail("the screenshot portal gave no file but \"" + response.Uri + "\"");
    const std::string file = path;
    g_free(path);
    return TakePortalFile(file, requested);
}

class TWaylandScreenCopy : public TScreenCanvas::TNative {
public:
    TWaylandScreenCopy() : Picture(TakeScreenshot()) {}
    ~TWaylandScreenCopy() override { cairo_surface_destroy(Picture); }

    // The picture may hold the whole layout; the output's part of it starts at its place in
    // the layout, in physical pixels.
    void CopyTo(TCanvas& target, std::int32_t width, std::int32_t height) override {
        const TPixelLayer layer = target.Native->Pixels();
        cairo_surface_flush(Picture);
        const std::int32_t pictureWidth = cairo_image_surface_get_width(Picture);
        const std::int32_t pictureHeight = cairo_image_surface_get_height(Picture);
        const std::int32_t stride = cairo_image_surface_get_stride(Picture) / 4;
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(Picture));
        std::int32_t left = Wl.Chosen->X * Wl.Chosen->Scale, top = Wl.Chosen->Y * Wl.Chosen->Scale;
        if (left + layer.Width > pictureWidth || top + layer.Height > pictureHeight) left = top = 0;
        const std::int32_t w = std::min({width, layer.Width, pictureWidth - left});
        const std::int32_t h = std::min({height, layer.Height, pictureHeight - top});
        for (std::int32_t y = 0; y < h; ++y) {
            const std::uint32_t* from = pixels + static_cast<std::ptrdiff_t>(top + y) * stride + left;
            std::uint32_t* to = layer.Pixels + static_cast<std::ptrdiff_t>(y) * layer.Stride;
            for (std::int32_t x = 0; x < w; ++x) to[x] = from[x] & 0xFFFFFF;
        }
    }

private:
    cairo_surface_t* Picture;
};

}  // namespace

std::unique_ptr<TScreenCanvas::TNative> NewWaylandScreenCopy() { return std::make_unique<TWaylandScreenCopy>(); }
