#pragma once

// The outputs the compositor offers, their names and places in the layout, and the one the
// program covers.

#include "platform/Desktop.h"

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct zxdg_output_v1;

struct TOutput {
    wl_output* Output = nullptr;
    // Where the compositor tells the layout and the name apart from the core protocol, or null.
    zxdg_output_v1* Description = nullptr;
    // Its name as the desktop's own settings name it ("DP-1", "Meta-0"); empty where unknown.
    std::string Name;
    // Its place in the desktop's layout (in the layout's logical pixels), its size in pixels as
    // the user sees it (its mode, turned by its transform), its scale, and the transform (a
    // wl_output_transform).
    std::int32_t X = 0, Y = 0, Width = 0, Height = 0, Scale = 1, Transform = WL_OUTPUT_TRANSFORM_NORMAL;
    std::int32_t ModeWidth = 0, ModeHeight = 0;
    // Its size in the layout's logical pixels, where the compositor tells it; else 0.
    std::int32_t LogicalWidth = 0, LogicalHeight = 0;

    // How many of its pixels make a logical one: its pixels against its logical size where the
    // compositor tells that, which holds a fractional scale (1.5 on a 1920 x 1080 output 1280
    // logical pixels wide), else the whole scale of the core protocol, which compositors round up.
    double TrueScale() const { return LogicalWidth > 0 ? static_cast<double>(Width) / LogicalWidth : Scale; }
    // Its size in the layout's logical pixels.
    std::int32_t LogicalSizeWidth() const { return LogicalWidth > 0 ? LogicalWidth : Width / Scale; }
    std::int32_t LogicalSizeHeight() const { return LogicalHeight > 0 ? LogicalHeight : Height / Scale; }
};

// Binds the outputs, their descriptions and KWin's order of them where the registry offers them.
bool TakeOutputGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);

// Asks for every output's name and place, which come by the next round trip.
void DescribeOutputs();

// Chooses the output the program covers: the desktop's primary one where it names one (GNOME's
// shell when asked, KWin by its output order), else the one at the layout's origin, else the
// first. Null where the compositor offers no output.
const TOutput* ChooseOutput(bool gnomeShell);

// The output the program covers, once chosen.
const TOutput& ChosenOutput();

// Every output the program may cover, the chosen one first, then the others in the compositor's
// order. An output with no mode yet, or one whose place overlaps an output before it (a mirror),
// is left out.
std::vector<const TOutput*> CoverableOutputs();

// The output as a monitor: its place in the layout's logical pixels, its size in its own pixels,
// text at 96 dots per inch times its scale, and the output itself as the key.
TMonitor MonitorOf(const TOutput& output);
// The output that the monitor's key names, else the chosen one.
const TOutput& OutputOf(const TMonitor& monitor);

// The top-left corner of the box that holds every output, in the layout's logical pixels.
std::pair<std::int32_t, std::int32_t> LayoutOrigin();

// The most pixels a side of a picture of the screen may have: every output side by side at the
// largest scale.
std::pair<std::uint32_t, std::uint32_t> LargestScreenPicture();
