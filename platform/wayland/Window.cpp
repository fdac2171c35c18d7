// The form's window on Wayland: a toplevel surface, fullscreen on the chosen output.

#include "platform/wayland/Connection.h"

#include <memory>
#include <span>

namespace {

class TWaylandWindow : public TForm::TNative, public TToplevel {
public:
    explicit TWaylandWindow(TForm& form) : Form(form) {}

    ~TWaylandWindow() override {
        if (GtkSurface != nullptr) gtk_surface1_destroy(GtkSurface);
    }

    // The window comes into being here, after the copy of the screen: made earlier, a desktop
    // lists it in its task bar (and KDE's panel, in the copy, shows its button), and a compositor
    // may black the output for a fullscreen window that has no picture yet (phoc). Nothing shows
    // before the first buffer, which the layer makes the copy.
    void Show() override {
        KeepAboveOnKWin();
        Open(Title);
        if (Wl.GtkShell != nullptr) GtkSurface = gtk_shell1_get_gtk_surface(Wl.GtkShell, Surface);
        BufferScale = Wl.Chosen->Scale;
        wl_surface_set_buffer_scale(Surface, BufferScale);
        xdg_toplevel_set_fullscreen(Toplevel, Wl.Chosen->Output);
        AskForConfigure();
        WaitForConfigure();
    }

    void ShowTitle(const std::string& title) override {
        Title = title;
        if (Toplevel != nullptr) xdg_toplevel_set_title(Toplevel, title.c_str());
    }

    void HidePointer() override {
        Wl.PointerHidden = true;
        if (Surface != nullptr && Wl.PointerSurface == Surface) wl_pointer_set_cursor(Wl.Pointer, Wl.PointerSerial, nullptr, 0, 0);
        wl_display_flush(Wl.Display);
    }

    // The first frame is the screen's picture in the buffer the copy came in, unless the picture
    // has changed since.
    void Repaint(const TImage& image, std::span<const TRect> parts) override {
        auto& picture = static_cast<TWaylandPicture&>(*image.Picture->Native);
        if (picture.Unchanged && !Presented) {
            PresentAsItIs(picture.Unchanged);
        } else {
            Present(picture.Pixels(), parts);
        }
        Presented = true;
    }

    void Click(std::int32_t x, std::int32_t y) override { ClickForm(Form, x, y); }
    void Close() override { Form.Close(); }
    bool HidesPointer() const override { return true; }

    // GNOME makes a window that opens later the active one and puts it over a fullscreen one;
    // the window asks to come forward again, which GNOME grants unless the user has acted since
    // the program's latest input. sway keeps a fullscreen window on top by itself.
    void Deactivated() override {
        if (GtkSurface == nullptr || Wl.ModalBox != nullptr || UncoversLeft == 0) return;
        --UncoversLeft;
        gtk_surface1_present(GtkSurface, Wl.LastInputTime);
        wl_display_flush(Wl.Display);
    }

private:
    TForm& Form;
    std::string Title;
    bool Presented = false;
    gtk_surface1* GtkSurface = nullptr;
    int UncoversLeft = MostUncovers;
};

}  // namespace

std::unique_ptr<TForm::TNative> NewWaylandWindow(TForm& form) { return std::make_unique<TWaylandWindow>(form); }
