// The copy of the screen on Wayland: a client may not read other windows, so the desktop's
// Screenshot portal takes the picture, non-interactively, and hands over a PNG file.

#include "platform/Application.h"
#include "platform/System.h"
#include "platform/wayland/Wayland.h"

#include <cairo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The portal may first ask the user for leave on some desktops.
constexpr std::uint32_t ResponseTimeoutMs = 30000;
constexpr const char* ScreenshotInterface = "org.freedesktop.portal.Screenshot";

[[noreturn]] void Fail(const std::string& why) { throw Exception("The screen could not be copied: " + why); }

struct TResponse {
    bool Arrived = false;
    std::uint32_t Code = 2;
    std::string Uri;
};

void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data) {
    auto* response = static_cast<TResponse*>(data);
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response->Code, &results);
    const gchar* uri = nullptr;
    if (g_variant_lookup(results, "uri", "&s", &uri)) response->Uri = uri;
    g_variant_unref(results);
    response->Arrived = true;
}

// The PNG the portal wrote, read into memory and then removed: it was written for the program.
cairo_surface_t* TakeScreenshot() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_error_free(error);
        Fail("there is no session bus, so no screenshot portal (" + std::string(ScreenshotInterface) + ")");
    }
    const std::unique_ptr<GDBusConnection, void (*)(void*)> connection(bus, g_object_unref);

    // The portal answers on a request object whose path it derives from our name and token.
    std::string sender = g_dbus_connection_get_unique_name(bus) + 1;
    std::replace(sender.begin(), sender.end(), '.', '_');
    const std::string token = "grelin" + std::to_string(getpid());
    const std::string request = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;

    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    TResponse response;
    const guint subscription = g_dbus_connection_signal_subscribe(bus, nullptr, "org.freedesktop.portal.Request", "Response",
                                                                  request.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnResponse,
                                                                  &response, nullptr);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                  ScreenshotInterface, "Screenshot", g_variant_new("(sa{sv})", "", &options),
                                                  G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    const std::uint32_t start = ReadTickCount();
    while (reply != nullptr && !response.Arrived && ReadTickCount() - start < ResponseTimeoutMs) {
        // Wakes at least every 100 ms to look at the clock.
        GSource* tick = g_timeout_source_new(100);
        g_source_set_callback(tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, context);
        g_main_context_iteration(context, TRUE);
        g_source_destroy(tick);
        g_source_unref(tick);
    }
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);

    if (reply == nullptr) {
        const bool missing = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
                             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
        const std::string message = error->message;
        g_error_free(error);
        if (missing) Fail("the desktop offers no screenshot portal (" + std::string(ScreenshotInterface) + ")");
        Fail("the screenshot portal failed: " + message);
    }
    g_variant_unref(reply);
    if (!response.Arrived) Fail("the screenshot portal did not answer within " + std::to_string(ResponseTimeoutMs / 1000) + " s");
    if (response.Code != 0) Fail("the screenshot portal refused to take it");

    gchar* path = g_filename_from_uri(response.Uri.c_str(), nullptr, nullptr);
    if (path == nullptr) Fail("the screenshot portal gave no file but \"" + response.Uri + "\"");
    cairo_surface_t* picture = cairo_image_surface_create_from_png(path);
    unlink(path);
    g_free(path);
    if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(picture);
        Fail("the screenshot portal's file is no PNG picture");
    }
    return picture;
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
