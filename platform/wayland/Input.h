#pragma once

// The seat: its pointer and keyboard, the surface each is over, and the pointer's image. Every
// state of the input is written here alone.

#include <wayland-client.h>

#include <cstdint>

// What a surface of the program does with the input that reaches it. Positions are in the
// surface's buffer pixels.
class TSurfaceHandler {
public:
    virtual ~TSurfaceHandler() = default;
    // The first button pressed, and released: a click.
    virtual void Press(std::int32_t, std::int32_t) {}
    virtual void Click(std::int32_t x, std::int32_t y) = 0;
    virtual void Close() = 0;
    virtual void Key(std::uint32_t) {}
    // The desktop made another window the active one.
    virtual void Deactivated() {}
    // The desktop took the fullscreen window out of fullscreen.
    virtual void LeftFullscreen() {}
    virtual bool HidesPointer() const { return false; }
    // How many of the surface's buffer pixels make one of its logical pixels.
    virtual double Scale() const { return 1; }
};

// Binds the seat, and the compositor's own pointer shapes, where the registry offers them.
bool TakeInputGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);

// The surface's input goes to the handler from now on.
void HandleInputOf(wl_surface* surface, TSurfaceHandler* handler);
// The surface is about to go: no input goes to it any more.
void ForgetSurface(wl_surface* surface);

// While the error box is open, input reaches it alone; null ends that.
void SetModalBox(TSurfaceHandler* box);

// From now on no pointer shows over a surface whose handler hides it.
void HidePointer();
// The copy of the screen shows the pointer as it stood: the live one over the window would be a
// second.
void SetCopyHoldsPointer(bool holds);

// The time of the latest input event the program was sent, in the input events' clock; 0 before
// the first.
std::uint32_t LastInputTime();

// The seat, and the serial of the latest input event the program was sent on it, enter and leave
// included (0 before the first): a desktop honours some requests only where they name both.
wl_seat* InputSeat();
std::uint32_t LastInputSerial();
