// The outputs, and which of them the program covers. The Wayland core protocol has no notion of
// a primary output: where the desktop names one, it says so in its own way.

#include "platform/wayland/Outputs.h"

#include "platform/linux/SessionBus.h"
#include "platform/wayland/Connection.h"

#include "kde-output-order-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>

namespace {

// Binding, describing, choosing and querying outputs all work on this one list. TakeOutputGlobal
// appends a record for each output, and the listeners fill it as events are dispatched.
// DescribeOutputs then asks for layout places and names, and after their round trip ChooseOutput
// settles which output is covered. The queries below it read the filled records; those that fall
// back on or start from the chosen output need ChooseOutput to have returned non-null first.
std::vector<std::unique_ptr<TOutput>> Outputs;
// Points into a record that Outputs owns; the list holds pointers, so the record keeps its address
// when the list grows.
const TOutput* Chosen = nullptr;
zxdg_output_manager_v1* Descriptions = nullptr;

const wl_output_listener OutputListener = {
    .geometry = [](void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t, const char*,
                   const char*, std::int32_t transform) {
        auto* output = static_cast<TOutput*>(data);
        // wlroots compositors place every output at 0,0 here: the description's place is the one.
        if (output->Description == nullptr) output->X = x, output->Y = y;
        // Only stored here: the size is worked out in done, once both the transform and the mode
        // are known, whichever came first.
        output->Transform = transform;
    },
    .mode = [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
        // A compositor may list modes that are not in use; without this test the last one listed
        // would win.
        if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
        auto* output = static_cast<TOutput*>(data);
        output->ModeWidth = width;
        output->ModeHeight = height;
    },
    .done = [](void* data, wl_output*) {
        // An output turned a quarter shows its mode on its side.
        auto* output = static_cast<TOutput*>(data);
        // The quarter turns are the odd transform values, so their lowest bit tells them apart. A
        // turn of 270 is 3, and 3 & 1 is 1, so a 1920 x 1080 mode becomes 1080 x 1920; a turn of
        // 180 is 2 and leaves it as it is.
        const bool turned = (output->Transform & WL_OUTPUT_TRANSFORM_90) != 0;
        output->Width = turned ? output->ModeHeight : output->ModeWidth;
        output->Height = turned ? output->ModeWidth : output->ModeHeight;
    },
    .scale = [](void* data, wl_output*, std::int32_t factor) { static_cast<TOutput*>(data)->Scale = std::max(factor, 1); },
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener DescriptionListener = {
    .logical_position = [](void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
        // Replaces the place that geometry may have written earlier; geometry leaves X and Y alone
        // once Description is set.
        auto* output = static_cast<TOutput*>(data);
        output->X = x;
        output->Y = y;
    },
    .logical_size = [](void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
        // Stays 0 until this event comes, and TOutput then falls back on the whole scale.
        auto* output = static_cast<TOutput*>(data);
        output->LogicalWidth = width;
        output->LogicalHeight = height;
    },
    .done = [](void*, zxdg_output_v1*) {},
    .name = [](void* data, zxdg_output_v1*, const char* name) { static_cast<TOutput*>(data)->Name = name; },
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

// KWin lists the outputs' names in the user's order, the primary one first, at once and again
// at each change; the list in force is the one ended by the latest done.
struct {
    kde_output_order_v1* Order = nullptr;
    std::string Primary;
    // True while Primary belongs to a finished list; ChooseOutput ignores a list still arriving.
    bool Done = false;
} Kde;

const kde_output_order_v1_listener OutputOrderListener = {
    .output = [](void*, kde_output_order_v1*, const char* name) {
        // The first name after a done starts a new list. DP-1, HDMI-1, done leaves DP-1 as
        // primary; a later HDMI-1, DP-1, done clears it and keeps HDMI-1.
        if (Kde.Done) Kde.Primary.clear(), Kde.Done = false;
        if (Kde.Primary.empty()) Kde.Primary = name;
    },
    .done = [](void*, kde_output_order_v1*) { Kde.Done = true; },
};

// A desktop that answers at all answers at once.
constexpr int DisplayConfigTimeoutMs = 1000;

// GNOME's compositor tells any client its layout, the primary logical monitor marked, over the
// session bus; the monitor's connector is the output's name. Empty where it does not answer.
std::string GnomePrimaryConnector() {
    const TSessionBus bus;
    if (!bus) return "";
    GError* error = nullptr;
    // Blocks for up to the timeout. GLib checks the reply against the type given here, so the
    // child indices used below are sure to exist.
    GVariant* state = g_dbus_connection_call_sync(
        bus.get(), "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig", "org.gnome.Mutter.DisplayConfig",
        "GetCurrentState", nullptr, G_VARIANT_TYPE("(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, DisplayConfigTimeoutMs, nullptr, &error);
    if (state == nullptr) {
        g_error_free(error);
        return "";
    }
    std::string connector;
    GVariant* logicalMonitors = g_variant_get_child_value(state, 2);
    for (gsize n = 0; n < g_variant_n_children(logicalMonitors) && connector.empty(); ++n) {
        GVariant* logical = g_variant_get_child_value(logicalMonitors, n);
        gboolean primary = FALSE;
        // Within a logical monitor, child 4 is the primary mark and child 5 the list of monitors
        // showing it.
        g_variant_get_child(logical, 4, "b", &primary);
        GVariant* monitors = g_variant_get_child_value(logical, 5);
        if (primary && g_variant_n_children(monitors) > 0) {
            const gchar* name = nullptr;
            // Mirrored monitors share one logical monitor; the first stands for them all.
            GVariant* monitor = g_variant_get_child_value(monitors, 0);
            g_variant_get_child(monitor, 0, "&s", &name);
            // The name is borrowed from the reply, so it is copied before the references are
            // dropped.
            connector = name;
            g_variant_unref(monitor);
        }
        g_variant_unref(monitors);
        g_variant_unref(logical);
    }
    g_variant_unref(logicalMonitors);
    g_variant_unref(state);
    return connector;
}

}  // namespace

bool TakeOutputGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    const std::string kind = interface;
    if (kind == wl_output_interface.name) {
        auto output = std::make_unique<TOutput>();
        output->Output = Bind<wl_output>(registry, name, wl_output_interface, version, 2);
        // The listener keeps the record's bare address, which stays good when the owning pointer
        // moves into the list.
        wl_output_add_listener(output->Output, &OutputListener, output.get());
        Outputs.push_back(std::move(output));
    } else if (kind == zxdg_output_manager_v1_interface.name) {
        Descriptions = Bind<zxdg_output_manager_v1>(registry, name, zxdg_output_manager_v1_interface, version, 3);
    } else if (kind == kde_output_order_v1_interface.name) {
        Kde.Order = Bind<kde_output_order_v1>(registry, name, kde_output_order_v1_interface, version, 1);
        kde_output_order_v1_add_listener(Kde.Order, &OutputOrderListener, nullptr);
    } else {
        return false;
    }
    return true;
}

// Runs over the outputs known at this moment, so it belongs after the registry has announced them;
// one bound later keeps its core place and an empty name.
void DescribeOutputs() {
    if (Descriptions == nullptr) return;
    for (const auto& output : Outputs) {
        output->Description = zxdg_output_manager_v1_get_xdg_output(Descriptions, output->Output);
        zxdg_output_v1_add_listener(output->Description, &DescriptionListener, output.get());
    }
}

// A question that fails leaves the origin rule.
const TOutput* ChooseOutput(bool gnomeShell) {
    if (Outputs.empty()) return nullptr;
    std::string primary;
    if (gnomeShell) {
        primary = GnomePrimaryConnector();
    } else if (Kde.Done) {
        primary = Kde.Primary;
    }
    // The order is followed only up to the choice; later changes to it do not move the program.
    if (Kde.Order != nullptr) kde_output_order_v1_destroy(Kde.Order), Kde.Order = nullptr;
    // An empty primary must match nothing, or it would pick an output whose name is unknown.
    const auto named = std::ranges::find_if(Outputs, [&](const auto& o) { return !primary.empty() && o->Name == primary; });
    const auto origin = std::ranges::find_if(Outputs, [](const auto& o) { return o->X == 0 && o->Y == 0; });
    Chosen = (named != Outputs.end() ? *named : origin != Outputs.end() ? *origin : Outputs.front()).get();
    return Chosen;
}

const TOutput& ChosenOutput() { return *Chosen; }

std::vector<const TOutput*> CoverableOutputs() {
    const auto overlap = [&](const TOutput& a, const TOutput& b) {
        // Strict comparisons let neighbours touch: an output at 0 that is 1920 wide does not
        // overlap one starting at 1920.
        return a.X < b.X + b.LogicalSizeWidth() && b.X < a.X + a.LogicalSizeWidth() && a.Y < b.Y + b.LogicalSizeHeight() &&
               b.Y < a.Y + a.LogicalSizeHeight();
    };
    std::vector<const TOutput*> coverable{Chosen};
    for (const auto& output : Outputs) {
        if (output->Width <= 0 || output->Height <= 0) continue;
        // Compares only with outputs already accepted, so one that overlaps nothing but a left-out
        // output is still kept.
        if (std::ranges::none_of(coverable, [&](const TOutput* taken) { return taken == output.get() || overlap(*taken, *output); })) {
            coverable.push_back(output.get());
        }
    }
    return coverable;
}

TMonitor MonitorOf(const TOutput& output) {
    // A true scale of 1.5 gives 144 dots per inch.
    return {output.X, output.Y, output.Width, output.Height, static_cast<std::int32_t>(std::lround(96 * output.TrueScale())),
            reinterpret_cast<std::uintptr_t>(&output)};
}

// Outputs are kept for the whole run, even once unplugged: a key names one for good.
const TOutput& OutputOf(const TMonitor& monitor) {
    // The key is compared with known addresses and never turned back into a pointer, so a stale or
    // zero key ends at the chosen output.
    const auto named = std::ranges::find_if(Outputs, [&](const auto& o) { return reinterpret_cast<std::uintptr_t>(o.get()) == monitor.Key; });
    return named != Outputs.end() ? **named : *Chosen;
}

std::pair<std::int32_t, std::int32_t> LayoutOrigin() {
    std::int32_t left = Chosen->X, top = Chosen->Y;
    for (const TOutput* output : CoverableOutputs()) left = std::min(left, output->X), top = std::min(top, output->Y);
    return {left, top};
}

std::pair<std::uint32_t, std::uint32_t> LargestScreenPicture() {
    std::uint32_t width = 0, height = 0, scale = 1;
    for (const auto& output : Outputs) {
        // Summing both sides covers outputs placed in a row or in a column. Two 1920 x 1080
        // outputs, one at scale 2, allow 7680 x 4320.
        width += static_cast<std::uint32_t>(output->Width), height += static_cast<std::uint32_t>(output->Height);
        scale = std::max(scale, static_cast<std::uint32_t>(output->Scale));
    }
    return {width * scale, height * scale};
}
