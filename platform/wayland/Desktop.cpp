// The Wayland desktop: the connection with each global handed to the part of the backend that
// owns it, the output the program covers, and what the layer asks of the desktop.

#include "platform/DesktopChoice.h"
#include "platform/wayland/ScreenCopy.h"
#include "platform/wayland/Connection.h"
#include "platform/wayland/ErrorBox.h"
#include "platform/wayland/Input.h"
#include "platform/wayland/Outputs.h"
#include "platform/wayland/Picture.h"
#include "platform/wayland/Toplevel.h"
#include "platform/wayland/Window.h"

#include <array>
#include <string>

namespace {

class TWaylandDesktop : public TDesktop {
public:
    bool HandleEvent() override {
        const bool handled = DispatchDefaultQueue(0);
        UncoverDeactivatedWindows();
        return handled;
    }
    void WaitEvent(std::uint32_t milliseconds) override { ReadEvents(milliseconds); }

    // Places in the layout's logical pixels, sizes in the outputs' own.
    std::vector<TMonitor> Monitors() const override {
        std::vector<TMonitor> monitors;
        for (const TOutput* output : CoverableOutputs()) monitors.push_back(MonitorOf(*output));
        return monitors;
    }
    TMonitor PrimaryMonitor() const override { return MonitorOf(ChosenOutput()); }

    std::unique_ptr<TNativePicture> NewPicture(std::int32_t width, std::int32_t height) override {
        return std::make_unique<TWaylandPicture>(width, height);
    }
    std::unique_ptr<TNativeWindow> NewWindow(TWindowEvents& events) override { return NewWaylandWindow(events); }
    std::unique_ptr<TNativeScreenCopy> NewScreenCopy() override { return NewWaylandScreenCopy(); }

protected:
    void ShowBox(const std::string& caption, const std::string& text) override { ShowWaylandErrorBox(caption, text); }
};

constexpr std::array<TGlobalTaker, 6> Takers = {TakeOutputGlobal, TakeInputGlobal, TakeScreenCopyGlobal, TakeGtkShellGlobal,
                                                TakeActivationGlobal, TakeViewporterGlobal};

}  // namespace

TOpenedDesktop OpenWaylandDesktop() {
    if (!Connect(Takers)) return {};
    // What the globals tell of themselves (KWin's output order among it), and the outputs'
    // descriptions, come in one more round trip.
    DescribeOutputs();
    RoundTripDefaultQueue();
    std::string missing;
    if (Wl.Compositor == nullptr) missing += " wl_compositor";
    if (Wl.Shm == nullptr) missing += " wl_shm";
    if (Wl.WmBase == nullptr) missing += " xdg_wm_base";
    const TOutput* chosen = ChooseOutput(GnomeShellOffered());
    if (chosen == nullptr) missing += " wl_output";
    if (!missing.empty()) return {nullptr, "the Wayland compositor lacks" + missing};
    if (chosen->Width <= 0 || chosen->Height <= 0) return {nullptr, "the Wayland output has no mode"};
    return {std::make_unique<TWaylandDesktop>(), ""};
}
