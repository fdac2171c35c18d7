// The copy of the screen on Wayland: a client may not read other windows, so the compositor
// copies the output for it where it offers that (wlroots compositors, KWin), and elsewhere the
// desktop's Screenshot portal takes the picture and hands over a PNG file.

#include "platform/wayland/ScreenCopy.h"

#include "platform/Exception.h"
#include "platform/linux/ScreenshotPortal.h"
#include "platform/linux/SessionDesktop.h"
#include "platform/wayland/Connection.h"
#include "platform/wayland/Input.h"
#include "platform/wayland/KWin.h"
#include "platform/wayland/Outputs.h"
#include "platform/wayland/Picture.h"

#include "screen-copy-client-protocol.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The compositor's own copy of an output, where it offers one (wlroots compositors), or null.
zwlr_screencopy_manager_v1* ScreenCopy = nullptr;

// libpng reports a broken file by a jump back to where the read was set up; the functions that
// read hold nothing that a destructor must undo, so that the jump skips nothing.
struct TPngReader {
    png_structp Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = Png ? png_create_info_struct(Png) : nullptr;
    ~TPngReader() { png_destroy_read_struct(&Png, &Info, nullptr); }
};

void ReadFrom(png_structp png, png_bytep to, std::size_t length) {
    const int fd = static_cast<const TFileDescriptor*>(png_get_io_ptr(png))->Fd;
    while (length > 0) {
        const ssize_t got = read(fd, to, length);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) png_error(png, "the file breaks off");
        to += got;
        length -= static_cast<std::size_t>(got);
    }
}

// The reason is the program's own to give: libpng writes nothing to the terminal.
void PngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarned(png_structp, png_const_charp) {}

// Reads the header, and has the rows come as 8-bit red, green and blue: a palette, grey and 16
// bits are widened or narrowed, and alpha is dropped, since a screen has no transparency and a
// portal that sends alpha means none. Gives the number of passes the rows come in, 0 for no PNG.
int ReadPngHeader(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height) {
    if (setjmp(png_jmpbuf(png))) return 0;
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return passes;
}

// Where the rows and the pixels of each pass of an interlaced PNG lie: the first, and the step
// from one to the next.
constexpr std::int64_t Adam7FirstRow[7] = {0, 0, 4, 0, 2, 0, 1}, Adam7RowStep[7] = {8, 8, 8, 4, 4, 2, 2};
constexpr std::int64_t Adam7FirstColumn[7] = {0, 4, 0, 2, 0, 1, 0}, Adam7ColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};

struct TPngRows {
    std::int64_t Height, Passes;
    // The part of the picture taken, and where it goes: a picture whose rows are Columns wide.
    std::int64_t Left, Top, Right, Bottom, Columns;
    std::uint32_t* To;
    png_bytep Row;
};

// Decodes every row of every pass, each into one row of scratch that receives that pass's pixels
// only, and takes the part's pixels from it; false where the file breaks off or is broken.
bool ReadPngRows(png_structp png, const TPngRows* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    const bool interlaced = rows->Passes > 1;
    for (std::int64_t pass = 0; pass < rows->Passes; ++pass) {
        const std::int64_t firstRow = interlaced ? Adam7FirstRow[pass] : 0, rowStep = interlaced ? Adam7RowStep[pass] : 1;
        const std::int64_t first = interlaced ? Adam7FirstColumn[pass] : 0, step = interlaced ? Adam7ColumnStep[pass] : 1;
        for (std::int64_t y = 0; y < rows->Height; ++y) {
            png_read_row(png, rows->Row, nullptr);
            if (y < rows->Top || y >= rows->Bottom || y < firstRow || (y - firstRow) % rowStep != 0) continue;
            std::uint32_t* to = rows->To + (y - rows->Top) * rows->Columns;
            // Red, green and blue in that order of bytes become the layer's 0x00RRGGBB.
            for (std::int64_t x = rows->Left + (first - rows->Left % step + step) % step; x < rows->Right; x += step) {
                const png_const_bytep rgb = rows->Row + x * 3;
                to[x - rows->Left] = static_cast<std::uint32_t>(rgb[0]) << 16 | static_cast<std::uint32_t>(rgb[1]) << 8 | rgb[2];
            }
        }
    }
    return true;
}

// The portal's picture may hold the whole layout, from the corner of the box round every output:
// the output's part of it is decoded row by row straight into a picture of the output's size, the
// rest read past. Where the picture does not hold the chosen output's part whole, the part at its
// corner is taken; another output's part must be there. The PNG's colours are taken as they are:
// 8 or 16 bits, grey, palette or colour, with alpha taken as opaque.
TScreenCopyBuffer DecodePng(const TFileDescriptor& file, const std::string& path, const TOutput& output) {
    if (lseek(file.Fd, 0, SEEK_SET) != 0) ScreenCopyFailed("the screenshot portal's file " + path + " cannot be read again");
    TPngReader reader;
    if (!reader.Info) throw Exception("Out of memory for a picture of the screen's size");
    png_set_error_fn(reader.Png, nullptr, PngFailed, PngWarned);
    png_set_read_fn(reader.Png, const_cast<TFileDescriptor*>(&file), ReadFrom);
    png_uint_32 pngWidth = 0, pngHeight = 0;
    const int passes = ReadPngHeader(reader.Png, reader.Info, &pngWidth, &pngHeight);
    if (passes == 0 || pngWidth == 0 || pngHeight == 0) ScreenCopyFailed("the screenshot portal's file " + path + " is no PNG picture");
    // A file that claims more than the whole layout is no picture of this desktop, and is refused
    // before a byte of it is decoded.
    const auto [largestWidth, largestHeight] = LargestScreenPicture();
    if (pngWidth > largestWidth || pngHeight > largestHeight) {
        ScreenCopyFailed("the screenshot portal's file " + path + " claims " + std::to_string(pngWidth) + " x " +
             std::to_string(pngHeight) + " pixels, more than the desktop's " + std::to_string(largestWidth) + " x " +
             std::to_string(largestHeight));
    }
    const std::int64_t width = pngWidth, height = pngHeight;
    const auto [layoutLeft, layoutTop] = LayoutOrigin();
    std::int64_t left = std::llround((output.X - layoutLeft) * output.TrueScale());
    std::int64_t top = std::llround((output.Y - layoutTop) * output.TrueScale());
    if (left + output.Width > width || top + output.Height > height) {
        if (&output != &ChosenOutput()) {
            ScreenCopyFailed("the screenshot portal's picture, " + std::to_string(width) + " x " + std::to_string(height) +
                             " pixels, does not hold the output " + output.Name);
        }
        left = top = 0;
    }
    const std::int64_t right = std::min(left + output.Width, width), bottom = std::min(top + output.Height, height);

    TScreenCopyBuffer picture = NewScreenCopyBuffer(output.Width, output.Height);
    std::vector<png_byte> row(png_get_rowbytes(reader.Png, reader.Info));
    const TPngRows rows{height, passes, left, top, right, bottom, output.Width, picture->Pixels, row.data()};
    if (!ReadPngRows(reader.Png, &rows)) ScreenCopyFailed("the screenshot portal's file " + path + " is no PNG picture");
    return picture;
}

// --- The compositor's own copy

// A direct copy is quick, or it is not coming: a compositor that cannot make one says so at once.
constexpr std::uint32_t DirectCopyTimeoutMs = 2000;

struct TFrame {
    bool BufferKnown = false, BuffersListed = false, Ready = false, Failed = false;
    std::uint32_t Format = 0, Width = 0, Height = 0, Stride = 0, Flags = 0;
};

const zwlr_screencopy_frame_v1_listener FrameListener = {
    .buffer = [](void* data, zwlr_screencopy_frame_v1* frame, std::uint32_t format, std::uint32_t width, std::uint32_t height,
                 std::uint32_t stride) {
        auto* state = static_cast<TFrame*>(data);
        if (state->BufferKnown) return;
        state->BufferKnown = true;
        state->Format = format, state->Width = width, state->Height = height, state->Stride = stride;
        // Before version 3 the shared-memory buffer is the only kind, and nothing follows it.
        if (zwlr_screencopy_frame_v1_get_version(frame) < 3) state->BuffersListed = true;
    },
    .flags = [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) { static_cast<TFrame*>(data)->Flags = flags; },
    .ready = [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
        static_cast<TFrame*>(data)->Ready = true;
    },
    .failed = [](void* data, zwlr_screencopy_frame_v1*) { static_cast<TFrame*>(data)->Failed = true; },
    .damage = [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    .linux_dmabuf = [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {},
    .buffer_done = [](void* data, zwlr_screencopy_frame_v1*) { static_cast<TFrame*>(data)->BuffersListed = true; },
};

// Where the pixel that the user sees at (x, y) of an output of that transform lies in the
// compositor's buffer of the output's mode, `width` x `height`.
std::pair<std::int32_t, std::int32_t> BufferPlace(std::int32_t transform, std::int32_t x, std::int32_t y, std::int32_t width,
                                                  std::int32_t height) {
    const bool turned = (transform & WL_OUTPUT_TRANSFORM_90) != 0;
    // The flipped transforms mirror the picture left to right before turning it.
    if ((transform & WL_OUTPUT_TRANSFORM_FLIPPED) != 0) x = (turned ? height : width) - 1 - x;
    switch (transform & 3) {
    case WL_OUTPUT_TRANSFORM_90: return {y, height - 1 - x};
    case WL_OUTPUT_TRANSFORM_180: return {width - 1 - x, height - 1 - y};
    case WL_OUTPUT_TRANSFORM_270: return {width - 1 - y, x};
    default: return {x, y};
    }
}

// The output as the compositor shows it, with the pointer as it stands, or null where
// the compositor will not copy it into a buffer the program can read. The pointer is asked for:
// left out, it is still in the copy wherever the compositor draws it into the output's picture
// (every output without a cursor plane: headless ones, virtual machines, many graphics cards),
// so the live pointer is hidden over the window either way, and exactly one shows.
TScreenCopyBuffer CopyOutputDirectly(const TOutput& output) {
    // Made through a wrapper on the private queue, so that waiting for it runs no input handler.
    auto* manager = static_cast<zwlr_screencopy_manager_v1*>(wl_proxy_create_wrapper(ScreenCopy));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(manager), Wl.Private);
    zwlr_screencopy_frame_v1* frame = zwlr_screencopy_manager_v1_capture_output(manager, 1, output.Output);
    wl_proxy_wrapper_destroy(manager);
    const std::unique_ptr<zwlr_screencopy_frame_v1, void (*)(zwlr_screencopy_frame_v1*)> owned(frame, zwlr_screencopy_frame_v1_destroy);
    TFrame state;
    zwlr_screencopy_frame_v1_add_listener(frame, &FrameListener, &state);

    const TDeadline deadline(DirectCopyTimeoutMs);
    if (!DispatchPrivateQueueUntil([&] { return state.BuffersListed || state.Failed; }, deadline)) return nullptr;
    const bool swapped = state.Format == WL_SHM_FORMAT_XBGR8888 || state.Format == WL_SHM_FORMAT_ABGR8888;
    const bool known = swapped || state.Format == WL_SHM_FORMAT_XRGB8888 || state.Format == WL_SHM_FORMAT_ARGB8888;
    if (state.Failed || !state.BufferKnown || !known || static_cast<std::int32_t>(state.Width) != output.ModeWidth ||
        static_cast<std::int32_t>(state.Height) != output.ModeHeight || state.Stride < state.Width * 4) {
        return nullptr;
    }
    const auto buffer = std::make_shared<TShmBuffer>(output.ModeWidth, output.ModeHeight, static_cast<std::int32_t>(state.Stride), state.Format);
    zwlr_screencopy_frame_v1_copy(frame, buffer->Buffer);
    if (!DispatchPrivateQueueUntil([&] { return state.Ready || state.Failed; }, deadline) || state.Failed) return nullptr;

    // The usual copy is the program's own kind of picture already, and is taken as it is: its
    // top bytes are the compositor's, which nothing reads.
    const bool inverted = (state.Flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
    if (state.Format == WL_SHM_FORMAT_XRGB8888 && state.Stride == state.Width * 4 && !inverted &&
        output.Transform == WL_OUTPUT_TRANSFORM_NORMAL) {
        return buffer;
    }
    TScreenCopyBuffer picture = NewScreenCopyBuffer(output.Width, output.Height);
    const std::int32_t fromStride = static_cast<std::int32_t>(state.Stride / 4);
    const auto rowOf = [&](std::int32_t y) {
        return buffer->Pixels + static_cast<std::ptrdiff_t>(inverted ? output.ModeHeight - 1 - y : y) * fromStride;
    };
    const auto convert = [swapped](std::uint32_t pixel) {
        return swapped ? SwapRedAndBlue(pixel) : pixel & 0xFFFFFF;
    };
    for (std::int32_t y = 0; y < output.Height; ++y) {
        std::uint32_t* row = picture->Pixels + static_cast<std::ptrdiff_t>(y) * output.Width;
        if (output.Transform == WL_OUTPUT_TRANSFORM_NORMAL) {
            std::transform(rowOf(y), rowOf(y) + output.Width, row, convert);
        } else {
            for (std::int32_t x = 0; x < output.Width; ++x) {
                const auto [fromX, fromY] = BufferPlace(output.Transform, x, y, output.ModeWidth, output.ModeHeight);
                row[x] = convert(rowOf(fromY)[fromX]);
            }
        }
    }
    return picture;
}

// The portal draws the pointer into its picture on every desktop but GNOME, whose portal leaves
// it out.
bool PortalDrawsPointer() { return !DesktopIs("GNOME"); }

// The one place that chooses how the screen is copied. The compositor's own copy, where it
// offers one (wlroots compositors, and KWin to a program a desktop file names), is quick and
// needs no portal, which a wlroots desktop may lack or start slowly and KDE's fails often; the
// portal is for every other desktop, and for the rest when the direct copy fails.
// GRELIN_SCREEN_COPY=portal asks for the portal where both are at hand. Each output is copied at
// its first use, and the portal asked once: its one picture holds every output.
class TWaylandScreenCopy : public TNativeScreenCopy {
public:
    TWaylandScreenCopy() {
        const char* chosen = std::getenv("GRELIN_SCREEN_COPY");
        const std::string method = chosen != nullptr ? chosen : "";
        if (!method.empty() && method != "portal") throw Exception("GRELIN_SCREEN_COPY must be \"portal\" or unset, not \"" + method + "\"");
        DirectCopyWanted = method.empty();
    }

    // A picture of the copy's size takes it copy-on-write, with no copy made; one of another size
    // (a copy that KWin made of another size than the output's) takes what they have in common,
    // from the corner.
    void CopyTo(TNativePicture& target, const TMonitor& monitor) override {
        const TScreenCopyBuffer& copy = CopyOf(OutputOf(monitor));
        const std::int32_t width = monitor.Width, height = monitor.Height;
        auto& picture = static_cast<TWaylandPicture&>(target);
        if (picture.Width == copy->Width && picture.Height == copy->Height && copy->StrideBytes == copy->Width * 4 &&
            width >= copy->Width && height >= copy->Height) {
            picture.TakeCopyOnWrite(copy);
            return;
        }
        const TPixelLayer layer = picture.Pixels();
        const std::int32_t w = std::min({width, layer.Width, copy->Width});
        const std::int32_t h = std::min({height, layer.Height, copy->Height});
        for (std::int32_t y = 0; y < h; ++y) {
            std::memcpy(layer.Pixels + static_cast<std::ptrdiff_t>(y) * layer.Stride,
                        copy->Pixels + static_cast<std::ptrdiff_t>(y) * copy->StrideBytes / 4, static_cast<std::size_t>(w) * 4);
        }
    }

private:
    // The direct copy, once it has failed for one output, is not asked for the others, which the
    // portal's picture holds already.
    const TScreenCopyBuffer& CopyOf(const TOutput& output) {
        const auto known = Copies.find(&output);
        if (known != Copies.end()) return known->second;
        TScreenCopyBuffer picture;
        if (DirectCopyWanted) {
            if (ScreenCopy == nullptr && !NameForKWin) NameForKWin.emplace();
            picture = ScreenCopy != nullptr ? CopyOutputDirectly(output) : CopyFromKWin(DirectCopyTimeoutMs, output, *NameForKWin);
            DirectCopyWanted = picture != nullptr;
            if (picture) SetCopyHoldsPointer(true);
        }
        if (!picture) {
            if (!Portal) Portal.emplace(TakePortalScreenshot(ScreenCopy != nullptr));
            picture = DecodePng(Portal->File, Portal->Path, output);
            SetCopyHoldsPointer(PortalDrawsPointer());
        }
        return Copies.emplace(&output, std::move(picture)).first->second;
    }

    bool DirectCopyWanted = true;
    // From KWin's first copy to the last: every output is copied before any window shows.
    std::optional<TNameForKWin> NameForKWin;
    std::optional<TPortalPicture> Portal;
    std::map<const TOutput*, TScreenCopyBuffer> Copies;
};

}  // namespace

bool TakeScreenCopyGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    if (std::string(interface) != zwlr_screencopy_manager_v1_interface.name) return false;
    ScreenCopy = Bind<zwlr_screencopy_manager_v1>(registry, name, zwlr_screencopy_manager_v1_interface, version, 3);
    return true;
}

std::unique_ptr<TNativeScreenCopy> NewWaylandScreenCopy() { return std::make_unique<TWaylandScreenCopy>(); }
