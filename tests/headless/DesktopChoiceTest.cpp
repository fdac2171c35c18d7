// The choice of desktop at start, over tables of desktops that the tests make up: which one is
// taken, and what the user is told, for every way a session may name them, reach them or not.

#include <gtest/gtest.h>

#include "HeadlessDesktop.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// What opening a desktop can lead to, told apart by what comes back: a desktop; neither desktop
// nor text; or no desktop but a text that says why.
enum class TReach { Serves, Unreachable, CannotServe };

struct TDesk {
    bool InSession;
    TReach Reach;
};

// Builds a table entry whose answers are fixed by desk. Opening notes the name in opened before it
// answers, so failed attempts are recorded too; asking about the session leaves no trace. The
// entry refers to opened, which has to outlive it.
TBackend Backend(const std::string& name, TDesk desk, std::vector<std::string>& opened) {
    return {name, [desk] { return desk.InSession; },
            [name, desk, &opened]() -> TOpenedDesktop {
                opened.push_back(name);
                switch (desk.Reach) {
                case TReach::Serves: return {std::make_unique<THeadlessDesktop>(4, 4, std::vector<std::uint32_t>(16)), ""};
                // With no text given, the choice words the message itself from the display's name:
                // "cannot connect to the x11 display".
                case TReach::Unreachable: return {};
                case TReach::CannotServe: return {nullptr, "the " + name + " desktop lacks what the program needs"};
                }
                return {};
            },
            [name] { return "the " + name + " display"; }};
}

TEST(DesktopChoice, TheSessionsDesktopIfItServesElseTheNextOrWhyNone) {
    constexpr TDesk serves{true, TReach::Serves}, unreachable{true, TReach::Unreachable}, broken{true, TReach::CannotServe};
    constexpr TDesk elsewhere{false, TReach::Serves}, elsewhereUnreachable{false, TReach::Unreachable};
    const struct {
        const char* Name;
        std::string Forced;
        TDesk Wayland, X11;
        std::optional<std::string> Chosen;
        std::string Message;
        std::vector<std::string> Opened;
    } cases[] = {
        {"the session's first", "", serves, serves, "wayland", "", {"wayland"}},
        {"an unreachable first gives way", "", unreachable, serves, "x11", "cannot connect to the wayland display; using the x11 display",
         {"wayland", "x11"}},
        {"the session's only one unreachable", "", unreachable, elsewhere, std::nullopt, "cannot connect to the wayland display",
         {"wayland"}},
        {"none named: the last", "", elsewhere, elsewhere, "x11", "", {"x11"}},
        {"none named, the last unreachable", "", elsewhere, elsewhereUnreachable, std::nullopt, "cannot connect to the x11 display",
         {"x11"}},
        {"one that cannot serve ends the choice", "", broken, serves, std::nullopt,
         "the wayland desktop lacks what the program needs", {"wayland"}},
        {"forced past the session", "x11", serves, elsewhere, "x11", "", {"x11"}},
        {"forced and unreachable", "x11", serves, elsewhereUnreachable, std::nullopt, "cannot connect to the x11 display", {"x11"}},
        {"forced and cannot serve", "wayland", broken, serves, std::nullopt, "the wayland desktop lacks what the program needs",
         {"wayland"}},
        {"forced, no such desktop", "mir", serves, serves, std::nullopt, "GRELIN_BACKEND is \"mir\"; it takes \"wayland\" or \"x11\"",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> opened;
        // The order counts: wayland is tried first, and x11, the last, is the fallback when the
        // session names neither. With both elsewhere, wayland stays unopened and x11 is taken.
        const TBackend backends[] = {Backend("wayland", c.Wayland, opened), Backend("x11", c.X11, opened)};
        const TDesktopChoice choice = ChooseDesktop(backends, c.Forced);
        EXPECT_EQ(choice.Desktop != nullptr, c.Chosen.has_value());
        EXPECT_EQ(choice.Message, c.Message);
        // The exact list also catches needless attempts: a wayland that cannot serve must leave
        // x11 unopened, though x11 would serve.
        EXPECT_EQ(opened, c.Opened);
        if (c.Chosen) {
            // The last desktop opened stands for the one chosen, as the attempts end with the
            // first that serves.
            EXPECT_EQ(opened.back(), *c.Chosen);
        }
    }
}

// A build with one desktop takes it whatever GRELIN_BACKEND says.
TEST(DesktopChoice, OneDesktopIsTakenWhateverIsForced) {
    std::vector<std::string> opened;
    const TBackend backends[] = {Backend("win32", {true, TReach::Serves}, opened)};
    // The table holds no x11; with two desktops to choose from, a forced name outside the table is
    // refused with a message.
    const TDesktopChoice choice = ChooseDesktop(backends, "x11");
    EXPECT_NE(choice.Desktop, nullptr);
    EXPECT_EQ(choice.Message, "");
}

}  // namespace
