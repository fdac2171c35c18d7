// The program's window on Wayland: a toplevel surface, fullscreen on its monitor's output.

#include "platform/wayland/Window.h"

#include "platform/wayland/Input.h"
#include "platform/wayland/Outputs.h"
#include "platform/wayland/Picture.h"
#include "platform/wayland/Toplevel.h"

#include "platform/linux/SessionDesktop.h"

#include "gnome-shell-surface-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

// GNOME's shell extension, or null.
gtk_shell1* GtkShell = nullptr;
// The compositor's activation service, or null.
xdg_activation_v1* Activation = nullptr;

class TWaylandWindow;
// Every window of the program's, one a monitor.
std::vector<TWaylandWindow*> Windows;

class TWaylandWindow : public TNativeWindow, public TToplevel {
public:
    explicit TWaylandWindow(TWindowEvents& events) : Events(events) { Windows.push_back(this); }

    ~TWaylandWindow() override {
        std::erase(Windows, this);
        if (GtkSurface != nullptr) gtk_surface1_destroy(GtkSurface);
        if (ActivationToken != nullptr) xdg_activation_token_v1_destroy(ActivationToken);
    }

    // The window comes into being here, after the copy of the screen: made earlier, a desktop
    // lists it in its task bar (and KDE's panel, in the copy, shows its button), and a compositor
    // may black the output for a fullscreen window that has no picture yet (phoc). Nothing shows
    // before the first buffer, which the layer makes the copy.
    void Show(const TMonitor& monitor) override {
        Open(Title);
        if (GtkShell != nullptr) GtkSurface = gtk_shell1_get_gtk_surface(GtkShell, Surface);
        Output = &OutputOf(monitor);
        xdg_toplevel_set_fullscreen(Toplevel, Output->Output);
        AskForConfigure();
        WaitForConfigure();
        // The buffers are the output's own pixels, placed at its logical size; where the
        // compositor offers no viewport, at its whole scale.
        const bool configured = ConfiguredWidth > 0 && ConfiguredHeight > 0;
        if (!ShowBuffersAt(configured ? ConfiguredWidth : Output->LogicalSizeWidth(), configured ? ConfiguredHeight : Output->LogicalSizeHeight())) {
            BufferScale = Output->Scale;
            wl_surface_set_buffer_scale(Surface, BufferScale);
        }
    }

    void ShowTitle(const std::string& title) override {
        Title = title;
        if (Toplevel != nullptr) xdg_toplevel_set_title(Toplevel, title.c_str());
    }

    void HidePointer() override { ::HidePointer(); }

    // The first frame is the screen's picture in the buffer the copy came in, unless the picture
    // has changed since.
    // The picture covers the window from its corner.
    void Put(TNativePicture& native, std::int32_t, std::int32_t, std::span<const TRect> parts) override {
        auto& picture = static_cast<TWaylandPicture&>(native);
        if (picture.Unchanged && !Presented) {
            PresentAsItIs(picture.Unchanged);
        } else {
            Present(picture.Pixels(), parts);
        }
        Presented = true;
    }

    void Click(std::int32_t x, std::int32_t y) override { Events.Clicked(x, y); }
    void Close() override { Events.CloseRequested(); }
    bool HidesPointer() const override { return true; }

    // Whether the window lost the focus is known at once; whether it went to another window of
    // the program's is known only once the events that came with it are handled.
    void Deactivated() override { UncoverWanted = true; }

    // GNOME and labwc make a window that opens later the active one and put it over a fullscreen
    // one; the window asks to come forward again. GNOME grants its own request unless the user
    // has acted since the program's latest input; labwc grants an activation that names the
    // program's latest input. sway keeps a fullscreen window on top by itself, and on KDE KWin's
    // script takes the keyboard back from inside KWin, at once.
    void Uncover() {
        if (CurrentDesktop->ErrorBoxOpen()) return;
        if (GtkSurface != nullptr) {
            if (!Events.MayComeBack()) return;
            gtk_surface1_present(GtkSurface, LastInputTime());
        } else if (Activation != nullptr && ActivationToken == nullptr && !DesktopIs("KDE")) {
            if (!Events.MayComeBack()) return;
            AskToBeActivated();
        }
        wl_display_flush(Wl.Display);
    }

    // phoc takes the fullscreen window out of fullscreen when a later window opens, and puts that
    // one above it, still telling the window it is the active one: the window asks for the focus
    // (which phoc grants, where it ignores GNOME's request to come forward) and then to be
    // fullscreen again, which phoc would refuse a window without the focus.
    void LeftFullscreen() override {
        if (CurrentDesktop->ErrorBoxOpen() || !Events.MayComeBack()) return;
        if (GtkSurface != nullptr && gtk_surface1_get_version(GtkSurface) >= GTK_SURFACE1_REQUEST_FOCUS_SINCE_VERSION) {
            gtk_surface1_request_focus(GtkSurface, nullptr);
        }
        xdg_toplevel_set_fullscreen(Toplevel, Output->Output);
        wl_display_flush(Wl.Display);
    }

    bool UncoverWanted = false;

private:
    // The activation comes in two steps: a token for the program's latest input, then the request
    // that spends it on this surface. The token names no surface: wlroots refuses a token for a
    // surface without the keyboard, and this one has just lost it.
    void AskToBeActivated() {
        static const xdg_activation_token_v1_listener TokenListener = {
            .done = [](void* data, xdg_activation_token_v1*, const char* token) {
                auto* window = static_cast<TWaylandWindow*>(data);
                xdg_activation_v1_activate(Activation, token, window->Surface);
                xdg_activation_token_v1_destroy(window->ActivationToken);
                window->ActivationToken = nullptr;
                wl_display_flush(Wl.Display);
            },
        };
        ActivationToken = xdg_activation_v1_get_activation_token(Activation);
        xdg_activation_token_v1_add_listener(ActivationToken, &TokenListener, this);
        if (InputSeat() != nullptr) xdg_activation_token_v1_set_serial(ActivationToken, LastInputSerial(), InputSeat());
        xdg_activation_token_v1_commit(ActivationToken);
    }

    TWindowEvents& Events;
    // The output the window covers, once shown.
    const TOutput* Output = nullptr;
    std::string Title;
    bool Presented = false;
    gtk_surface1* GtkSurface = nullptr;
    xdg_activation_token_v1* ActivationToken = nullptr;
};

}  // namespace

bool TakeGtkShellGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    if (std::string(interface) != gtk_shell1_interface.name) return false;
    GtkShell = Bind<gtk_shell1>(registry, name, gtk_shell1_interface, version, GTK_SURFACE1_REQUEST_FOCUS_SINCE_VERSION);
    return true;
}

bool GnomeShellOffered() { return GtkShell != nullptr; }

bool TakeActivationGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    if (std::string(interface) != xdg_activation_v1_interface.name) return false;
    Activation = Bind<xdg_activation_v1>(registry, name, xdg_activation_v1_interface, version, 1);
    return true;
}

// A click on another of the program's windows takes the focus from this one: that is no reason to
// come back.
void UncoverDeactivatedWindows() {
    const bool programActive = std::ranges::any_of(Windows, [](const TWaylandWindow* w) { return w->Activated; });
    for (TWaylandWindow* window : Windows) {
        if (!window->UncoverWanted) continue;
        window->UncoverWanted = false;
        if (!programActive) window->Uncover();
    }
}

std::unique_ptr<TNativeWindow> NewWaylandWindow(TWindowEvents& events) { return std::make_unique<TWaylandWindow>(events); }
