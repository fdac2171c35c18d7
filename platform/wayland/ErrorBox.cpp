// The error box on Wayland: a toplevel of the program's own, drawn by the program, that takes
// every input until it is dismissed.

#include "platform/wayland/ErrorBox.h"

#include "platform/linux/BoxFace.h"
#include "platform/wayland/Input.h"
#include "platform/wayland/Outputs.h"
#include "platform/wayland/Toplevel.h"

#include <array>

namespace {

constexpr std::uint32_t KeyEscape = 1, KeyEnter = 28, KeySpace = 57, KeyPadEnter = 96;  // the kernel's input codes

class TWaylandBox : public TToplevel {
public:
    TWaylandBox(const std::string& caption, const TBoxLayout& layout) : Layout(layout), Ok(layout) { Open(caption); }
    void Press(std::int32_t x, std::int32_t y) override { Ok.Press(x, y); }
    void Click(std::int32_t x, std::int32_t y) override { StillOpen = StillOpen && !Ok.Released(x, y); }
    void Close() override { StillOpen = false; }
    void Key(std::uint32_t key) override {
        StillOpen = StillOpen && key != KeyEnter && key != KeyPadEnter && key != KeyEscape && key != KeySpace;
    }
    const TBoxLayout Layout;
    bool StillOpen = true;

private:
    TBoxButton Ok;
};

}  // namespace

void ShowWaylandErrorBox(const std::string& caption, const std::string& text) {
    // The box's buffer is at scale 1: the compositor shows it in the output's logical pixels.
    const TOutput& output = ChosenOutput();
    TWaylandBox box(caption, LayOutBox(text, output.LogicalSizeWidth(), output.LogicalSizeHeight()));
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(box.Layout.Width) * box.Layout.Height);
    const TPixelLayer layer{pixels.data(), box.Layout.Width, box.Layout.Height, box.Layout.Width};
    DrawBox(layer, box.Layout, text);
    // A box keeps its size: the compositor shows it as a dialog, not tiled.
    xdg_toplevel_set_min_size(box.Toplevel, box.Layout.Width, box.Layout.Height);
    xdg_toplevel_set_max_size(box.Toplevel, box.Layout.Width, box.Layout.Height);
    box.AskForConfigure();
    box.WaitForConfigure();
    box.Present(layer, std::array{TRect{0, 0, layer.Width, layer.Height}});
    SetModalBox(&box);
    while (box.StillOpen) DispatchDefaultQueue(Forever);
    SetModalBox(nullptr);
}
