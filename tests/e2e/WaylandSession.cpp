#include "WaylandSession.h"

#include <cairo.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace fs = std::filesystem;

namespace {

const fs::path SessionScript = fs::path(GRELIN_SOURCE_DIR) / "tests" / "wayland" / "session.sh";
const fs::path GnomeControl = fs::path(GRELIN_SOURCE_DIR) / "tests" / "wayland" / "gnome-control.py";

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Runs a command to its end; its output, or an exception naming it with that output.
std::string Finish(const std::vector<std::string>& argv, const fs::path& output, std::chrono::milliseconds timeout) {
    TProcess process(argv, {}, output);
    const std::optional<int> status = process.WaitExit(timeout);
    std::string text = ReadFile(output);
    if (status != 0) {
        throw std::runtime_error(argv[0] + " " + (argv.size() > 1 ? argv[1] : "") +
                                 (status ? " failed (" + std::to_string(*status) + ")" : " took too long") + ": " + text);
    }
    return text;
}

void WritePng(const TPicture& picture, const fs::path& path) {
    // cairo's RGB24 is TPicture's own layout: one 0x00RRGGBB word a pixel, rows without gaps.
    std::vector<std::uint32_t> pixels = picture.Pixels;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                   CAIRO_FORMAT_RGB24, picture.Width, picture.Height,
                                                                   picture.Width * 4);
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot write " + path.string());
}

TPicture ReadPng(const fs::path& path) {
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(png);
        throw std::runtime_error(path.string() + " is no PNG picture");
    }
    TPicture picture{cairo_image_surface_get_width(png), cairo_image_surface_get_height(png), {}};
    picture.Pixels.resize(static_cast<std::size_t>(picture.Width) * picture.Height);
    const unsigned char* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    for (int y = 0; y < picture.Height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < picture.Width; ++x) picture.Pixels[static_cast<std::size_t>(y) * picture.Width + x] = row[x] & 0xFFFFFF;
    }
    cairo_surface_destroy(png);
    return picture;
}

// A binary PPM (P6) with 8-bit samples, as grim writes it.
TPicture ReadPpm(const std::string& data) {
    std::size_t at = 0;
    auto number = [&] {
        for (;;) {
            while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) ++at;
            if (at >= data.size() || data[at] != '#') break;
            while (at < data.size() && data[at] != '\n') ++at;
        }
        int value = 0;
        const std::size_t start = at;
        while (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at]))) value = value * 10 + (data[at++] - '0');
        if (at == start) throw std::runtime_error("the screenshot is no PPM picture");
        return value;
    };
    if (data.rfind("P6", 0) != 0) throw std::runtime_error("the screenshot is no PPM picture");
    at = 2;
    TPicture picture;
    picture.Width = number();
    picture.Height = number();
    if (number() != 255) throw std::runtime_error("the screenshot does not have 8-bit samples");
    ++at;  // The one white space before the samples.
    const std::size_t count = static_cast<std::size_t>(picture.Width) * picture.Height;
    if (at > data.size() || data.size() - at < count * 3) throw std::runtime_error("the screenshot is cut short");
    picture.Pixels.resize(count);
    const auto* sample = reinterpret_cast<const unsigned char*>(data.data() + at);
    for (std::size_t n = 0; n < count; ++n, sample += 3) {
        picture.Pixels[n] = static_cast<std::uint32_t>(sample[0]) << 16 | static_cast<std::uint32_t>(sample[1]) << 8 | sample[2];
    }
    return picture;
}

using TJson = nlohmann::json;

// A whole number from the object, 0 where it has none.
int Int(const TJson& object, const char* key) {
    const auto value = object.find(key);
    return value != object.end() && value->is_number() ? static_cast<int>(std::lround(value->get<double>())) : 0;
}

// Windows are in the nodes of workspaces and containers, or in their floating nodes.
// Every node of sway's tree with that app_id, in the tree's order.
void FindNodes(const TJson& node, const std::string& appId, std::vector<const TJson*>& found) {
    const auto id = node.find("app_id");
    if (id != node.end() && id->is_string() && id->get<std::string>() == appId) found.push_back(&node);
    for (const char* children : {"nodes", "floating_nodes"}) {
        const auto list = node.find(children);
        if (list == node.end() || !list->is_array()) continue;
        for (const TJson& child : *list) FindNodes(child, appId, found);
    }
}

// sway matches criteria as regular expressions, anywhere in the value.
std::string ExactCriterion(const std::string& key, const std::string& value) {
    std::string pattern = "^";
    for (const char c : value) {
        if (std::string_view("\\^$.|?*+()[]{}\"").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    return "[" + key + "=\"" + pattern + "$\"]";
}

// A list of windows as GNOME's controller and KWin's script give it: app_id, title, fullscreen,
// focus, x, y, width and height of each.
TJson ListedWindows(const std::string& answer) {
    if (answer.rfind("error", 0) == 0) throw std::runtime_error("listing the windows: " + answer);
    return TJson::parse(answer);
}

// The desktop as the session script names it, and its compositor as the script lists it.
struct TDesktopNames {
    const char* Desktop;
    const char* Compositor;
};

TDesktopNames NamesOf(TWaylandDesktop desktop) {
    switch (desktop) {
    case TWaylandDesktop::Gnome: return {"gnome", "gnome-shell"};
    case TWaylandDesktop::Kde:
    case TWaylandDesktop::KdePlasma: return {"kde", "kwin"};
    case TWaylandDesktop::Phoc: return {"phoc", "phoc"};
    case TWaylandDesktop::Labwc: return {"labwc", "labwc"};
    case TWaylandDesktop::Weston: return {"weston", "weston"};
    case TWaylandDesktop::Sway: break;
    }
    return {"sway", "sway"};
}

// What a KWin script prints: one line, in JSON, of the windows KWin shows.
constexpr const char* KWinWindowList =
    "JSON.stringify((typeof workspace.windowList === 'function' ? workspace.windowList() : workspace.clientList()).filter(w => !w.minimized).map(w => ({app_id: w.resourceClass, title: w.caption, "
    "fullscreen: w.fullScreen, focus: w.active, x: w.x, y: w.y, width: w.width, height: w.height, pid: w.pid, "
    "skip_taskbar: w.skipTaskbar})))";

}  // namespace

TWaylandSession::TWaylandSession(int width, int height, double scale, const TPicture& background, TWaylandDesktop desktop,
                                 int outputs, const fs::path& applications)
    : Width(width), Height(height), Scale(scale), Desktop(desktop == TWaylandDesktop::KdePlasma ? TWaylandDesktop::Kde : desktop) {
    const fs::path backgroundFile = Scratch.Path / "background.png";
    WritePng(background, backgroundFile);
    // The session's folder starts empty, and the script gives it to the session's user.
    std::string pattern = (fs::temp_directory_path() / "grelin-wl-session-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make the session's folder");
    Folder = pattern;
    std::ostringstream scaleText;
    scaleText << scale;
    try {
        // Each of the script's waits is bounded; this bound is theirs added up, and some.
        Finish({"env", "GRELIN_SESSION_APPLICATIONS=" + applications.string(),
                std::string("GRELIN_KDE_SHELL=") + (desktop == TWaylandDesktop::KdePlasma ? "plasma" : ""), "bash", SessionScript.string(), "start", Folder.string(),
                std::to_string(width), std::to_string(height),
                scaleText.str(), backgroundFile.string(), NamesOf(desktop).Desktop, std::to_string(outputs)},
               Scratch.Path / "start.log", 180s);

        std::ifstream env(Folder / "env");
        for (std::string line; std::getline(env, line);) {
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos) Environment[line.substr(0, equals)] = line.substr(equals + 1);
        }
        User = Environment.at("USER");
        // A sanitized program reads its leak suppressions as the session's user.
        if (const std::optional<std::string> leakOptions = LeakOptionsWithSuppressionsIn(Folder)) Environment["LSAN_OPTIONS"] = *leakOptions;

        if (desktop == TWaylandDesktop::Weston) return;
        if (desktop != TWaylandDesktop::Sway) {
            LogicalWidth = static_cast<int>(width / scale) * outputs, LogicalHeight = static_cast<int>(height / scale);
            // A machine has its mouse before any program starts; these desktops have a pointer
            // only once the controller has made it. phoc and labwc, like sway, show one from then
            // on, and get it with the first move.
            if (Desktop != TWaylandDesktop::Phoc && Desktop != TWaylandDesktop::Labwc) StartController();
            return;
        }
        // Outputs left of the origin make the box start there.
        int left = 0, top = 0, right = 0, bottom = 0;
        for (const TJson& output : TJson::parse(SwayMessage({"-t", "get_outputs"}))) {
            const auto rect = output.find("rect");
            if (rect == output.end()) continue;
            left = std::min(left, Int(*rect, "x")), top = std::min(top, Int(*rect, "y"));
            right = std::max(right, Int(*rect, "x") + Int(*rect, "width"));
            bottom = std::max(bottom, Int(*rect, "y") + Int(*rect, "height"));
        }
        LogicalWidth = right - left, LogicalHeight = bottom - top;
        if (LogicalWidth == 0 || LogicalHeight == 0) throw std::runtime_error("sway lists no output");
    } catch (...) {
        Stop();
        throw;
    }
}

TWaylandSession::~TWaylandSession() { Stop(); }

void TWaylandSession::Stop() {
    // The controller ends at the end of its commands.
    if (ControllerSocket >= 0) close(ControllerSocket);
    ControllerSocket = -1;
    if (Controller && !Controller->WaitExit(5s)) Controller->Kill();
    Controller.reset();
    if (!Folder.empty()) TProcess({"bash", SessionScript.string(), "stop", Folder.string()}, {}).WaitExit(60s);
    Folder.clear();
}

std::vector<std::string> TWaylandSession::AsUser(const std::vector<std::string>& argv,
                                                 const std::map<std::string, std::string>& environment) const {
    // runuser keeps the caller's environment; what would send a program to an X server, or
    // to the test's own folders, goes.
    std::vector<std::string> command = {"runuser", "-u", User, "--", "env", "-C", Environment.at("HOME")};
    for (const char* name : {"DISPLAY", "WAYLAND_SOCKET", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        command.insert(command.end(), {"-u", name});
    }
    for (const auto& [name, value] : Environment) command.push_back(name + "=" + value);
    for (const auto& [name, value] : environment) command.push_back(name + "=" + value);
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

std::unique_ptr<TProcess> TWaylandSession::Run(const std::vector<std::string>& argv,
                                               const std::map<std::string, std::string>& environment,
                                               const fs::path& output) const {
    return std::make_unique<TProcess>(AsUser(argv, environment), std::map<std::string, std::string>{}, output);
}

TPicture TWaylandSession::Capture(bool withPointer) {
    if (Desktop == TWaylandDesktop::Gnome) {
        const fs::path picture = Folder / "capture.png";
        const std::string answer = Command("capture " + picture.string() + (withPointer ? " 1" : " 0"));
        if (answer != "ok") throw std::runtime_error("taking a picture: " + answer);
        TPicture captured = ReadPng(picture);
        fs::remove(picture);
        return captured;
    }
    // KWin 6 runs in an X server of its own, without OpenGL, which its own pictures need: the X
    // server's picture is the output's, with no pointer (the X server's own).
    if (Desktop == TWaylandDesktop::Kde && fs::exists(Folder / "x11-display")) {
        std::string display;
        std::ifstream(Folder / "x11-display") >> display;
        return CaptureXServer(display);
    }
    if (Desktop == TWaylandDesktop::Kde) {
        const fs::path picture = Folder / "capture.png";
        std::vector<std::string> spectacle = {"spectacle", "--background", "--nonotify", "--fullscreen", "--output", picture.string()};
        if (withPointer) spectacle.push_back("--pointer");
        Finish(AsUser(spectacle), Scratch.Path / "spectacle.log", 20s);
        TPicture captured = ReadPng(picture);
        fs::remove(picture);
        return captured;
    }
    if (!withPointer) throw std::logic_error("sway, phoc and labwc draw the pointer into every picture");
    // grim writes where the session's user may, and says nothing into the picture. The pointer
    // is asked for: wlroots 0.19 and later leave it out of a picture otherwise, though the screen
    // shows it.
    // grim's own scale for the picture is the outputs' whole one, rounded up: at a fractional
    // scale it is told the true one, which gives the output's pixels.
    const fs::path picture = Folder / "capture.ppm";
    std::vector<std::string> grim = {"grim", "-c", "-t", "ppm"};
    if (Scale != std::floor(Scale)) {
        std::ostringstream scale;
        scale << Scale;
        grim.insert(grim.end(), {"-s", scale.str()});
    }
    grim.push_back(picture.string());
    Finish(AsUser(grim), Scratch.Path / "grim.log", 20s);
    TPicture captured = ReadPpm(ReadFile(picture));
    fs::remove(picture);
    return captured;
}

std::string TWaylandSession::SwayMessage(const std::vector<std::string>& arguments) const {
    // Root may use the user's socket: no runuser to wait for.
    std::vector<std::string> argv = {"swaymsg", "-s", Environment.at("SWAYSOCK"), "-r"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return Finish(argv, Scratch.Path / "swaymsg.log", 10s);
}

void TWaylandSession::KillCompositor() {
    // The session script lists each process it started as NAME PID.
    std::ifstream started(Folder / "pids");
    const std::string compositor = NamesOf(Desktop).Compositor;
    for (std::string name, pid; started >> name >> pid;) {
        if (name == compositor) {
            kill(std::stoi(pid), SIGKILL);
            return;
        }
    }
    throw std::runtime_error("the session lists no " + compositor);
}

void TWaylandSession::KeepOnlyMonitor(const std::string& connector) {
    const std::string answer = Command("only-monitor " + connector);
    if (answer != "ok") throw std::runtime_error("changing the monitors: " + answer);
}

void TWaylandSession::SetPrimaryMonitor(const std::string& connector) {
    if (Desktop == TWaylandDesktop::Kde) {
        // KDE's own command line tool, which returns once KWin has taken the new order.
        Finish(AsUser({"kscreen-doctor", "output." + connector + ".primary"}), Scratch.Path / "kscreen-doctor.log", 20s);
        return;
    }
    const std::string answer = Command("primary " + connector);
    if (answer != "ok") throw std::runtime_error("changing the primary monitor: " + answer);
}

void TWaylandSession::TurnOutput(const std::string& transform) {
    SwayMessage({"output", "HEADLESS-1", "transform", transform});
    const TJson outputs = TJson::parse(SwayMessage({"-t", "get_outputs"}));
    const TJson& rect = outputs.at(0).at("rect");
    LogicalWidth = Int(rect, "width"), LogicalHeight = Int(rect, "height");
}

void TWaylandSession::ScaleOutput(const std::string& output, double scale) {
    std::ostringstream text;
    text << scale;
    SwayMessage({"output", output, "scale", text.str()});
}

TPicture TWaylandSession::CaptureOutput(const std::string& output, double scale) {
    const fs::path picture = Folder / "capture.ppm";
    std::ostringstream scaleText;
    scaleText << scale;
    Finish(AsUser({"grim", "-c", "-o", output, "-s", scaleText.str(), "-t", "ppm", picture.string()}), Scratch.Path / "grim.log", 20s);
    TPicture captured = ReadPpm(ReadFile(picture));
    fs::remove(picture);
    return captured;
}

std::vector<TWaylandWindow> TWaylandSession::FindWindows(const std::string& appId) {
    std::vector<TWaylandWindow> windows;
    if (Desktop != TWaylandDesktop::Sway) {
        const std::string list = Desktop == TWaylandDesktop::Kde    ? KWinWindows()
                                 : Desktop == TWaylandDesktop::Phoc || Desktop == TWaylandDesktop::Labwc ? WindowListRun({"windows"})
                                                                    : Command("windows");
        for (const TJson& node : ListedWindows(list)) {
            if (node.value("app_id", "") != appId) continue;
            windows.push_back({node.value("title", ""), node.value("fullscreen", false), node.value("focus", false), Int(node, "x"),
                               Int(node, "y"), Int(node, "width"), Int(node, "height"), Int(node, "pid"),
                               node.value("skip_taskbar", false)});
        }
        return windows;
    }
    const TJson tree = TJson::parse(SwayMessage({"-t", "get_tree"}));
    std::vector<const TJson*> nodes;
    FindNodes(tree, appId, nodes);
    for (const TJson* node : nodes) {
        TWaylandWindow& window = windows.emplace_back();
        window.Name = node->value("name", "");
        // 1 fills its output, 2 the whole layout.
        window.Fullscreen = Int(*node, "fullscreen_mode") != 0;
        window.Focused = node->value("focused", false);
        if (const auto rect = node->find("rect"); rect != node->end()) {
            window.X = Int(*rect, "x"), window.Y = Int(*rect, "y");
            window.Width = Int(*rect, "width"), window.Height = Int(*rect, "height");
        }
    }
    return windows;
}

std::optional<TWaylandWindow> TWaylandSession::FindWindow(const std::string& appId) {
    std::vector<TWaylandWindow> windows = FindWindows(appId);
    if (windows.empty()) return std::nullopt;
    return windows.front();
}

std::optional<TWaylandWindow> TWaylandSession::WaitForWindow(const std::string& appId, std::chrono::milliseconds timeout,
                                                             const std::function<bool(const TWaylandWindow&)>& wanted) {
    std::optional<TWaylandWindow> window;
    const bool found = WaitUntil(timeout, [&] {
        window = FindWindow(appId);
        return window && (!wanted || wanted(*window));
    });
    return found ? window : std::nullopt;
}

bool TWaylandSession::Kill(const std::string& appId) {
    if (Desktop == TWaylandDesktop::Phoc || Desktop == TWaylandDesktop::Labwc) {
        if (Desktop == TWaylandDesktop::Labwc) {
            const std::optional<TWaylandWindow> window = FindWindow(appId);
            if (!window || !window->Focused) return false;
        }
        try {
            WindowListRun({"close", appId});
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    }
    if (Desktop != TWaylandDesktop::Sway) {
        const TJson windows = ListedWindows(Desktop == TWaylandDesktop::Gnome ? Command("windows") : KWinWindows());
        const bool focused = std::any_of(windows.begin(), windows.end(), [&](const TJson& node) {
            return node.value("app_id", "") == appId && node.value("focus", false);
        });
        if (focused) PressKeys({"Alt_L", "F4"});
        return focused;
    }
    try {
        SwayMessage({ExactCriterion("app_id", appId) + " kill"});
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

std::string TWaylandSession::KWinWindows() {
    // KWin writes what a script prints to its log, after "js: "; the script's own name marks
    // its line there.
    const std::string name = "grelin-windows-" + std::to_string(++KWinScripts);
    const fs::path script = Folder / (name + ".js");
    std::ofstream(script) << "print('" << name << " ' + " << KWinWindowList << ");\n";
    const auto scripting = [&](const std::vector<std::string>& call) {
        std::vector<std::string> argv = {"gdbus", "call", "--session", "--dest", "org.kde.KWin", "--object-path", "/Scripting",
                                         "--method"};
        argv.insert(argv.end(), call.begin(), call.end());
        Finish(AsUser(argv), Scratch.Path / "scripting.log", 10s);
    };
    scripting({"org.kde.kwin.Scripting.loadScript", script.string(), name});
    scripting({"org.kde.kwin.Scripting.start"});
    const std::string mark = "js: " + name + " ";
    std::string list;
    WaitUntil(5s, [&] {
        const std::string log = ReadFile(Folder / "logs" / "kwin.log");
        const std::size_t at = log.find(mark);
        if (at == std::string::npos || log.find('\n', at) == std::string::npos) return false;
        list = log.substr(at + mark.size(), log.find('\n', at) - at - mark.size());
        return true;
    });
    scripting({"org.kde.kwin.Scripting.unloadScript", name});
    fs::remove(script);
    if (list.empty()) throw std::runtime_error("KWin's script listed no windows");
    return list;
}

bool TWaylandSession::KWinScriptLoaded(const std::string& name) {
    const std::string answer = Finish(AsUser({"gdbus", "call", "--session", "--dest", "org.kde.KWin", "--object-path", "/Scripting",
                                              "--method", "org.kde.kwin.Scripting.isScriptLoaded", name}),
                                      Scratch.Path / "scripting.log", 10s);
    return answer.find("true") != std::string::npos;
}

std::unique_ptr<TProcess> TWaylandSession::OpenLaterWindow(const std::string& appId) {
    if (Desktop == TWaylandDesktop::Sway) SwayMessage({"for_window " + ExactCriterion("app_id", appId) + " floating enable"});
    // The system's foot settings, not a user's. The session's user logs in to nologin, and a
    // caller's SHELL may or may not be passed on: the terminal runs cat, which lives as long as
    // the terminal's own window. On KDE a GTK window, handed over as text since the source folder
    // may be closed to the session's user.
    std::vector<std::string> command = {"foot", "--config=/dev/null", "--app-id=" + appId, "cat"};
    if (Desktop == TWaylandDesktop::Kde) {
        std::ifstream script(fs::path(GRELIN_SOURCE_DIR) / "tests" / "wayland" / "later-window.py");
        command = {"/usr/bin/python3", "-c", std::string(std::istreambuf_iterator<char>(script), {}), appId};
    }
    auto window = Run(command, {{"GDK_BACKEND", "wayland"}}, Scratch.Path / (appId + ".log"));
    if (!WaitForWindow(appId)) throw std::runtime_error("the later window did not show: " + ReadFile(Scratch.Path / (appId + ".log")));
    return window;
}

std::string TWaylandSession::ReadControllerLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::size_t end = ControllerAnswers.find('\n');
        if (end != std::string::npos) {
            std::string line = ControllerAnswers.substr(0, end);
            ControllerAnswers.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd reader{ControllerSocket, POLLIN, 0};
        if (left <= 0ms || poll(&reader, 1, static_cast<int>(left.count())) <= 0) return "(no answer in time)";
        char buffer[256];
        const ssize_t count = read(ControllerSocket, buffer, sizeof buffer);
        if (count <= 0) return "(the controller ended)";
        ControllerAnswers.append(buffer, static_cast<std::size_t>(count));
    }
}

// The build and source folders may be closed to the session's user: the controller runs from a
// copy in the session's folder.
fs::path TWaylandSession::ControllerProgram() const {
    const bool gnome = Desktop == TWaylandDesktop::Gnome;
    const fs::path program = Folder / (gnome ? GnomeControl.filename() : fs::path(GRELIN_VIRTUAL_INPUT).filename());
    if (!fs::exists(program)) {
        fs::copy_file(gnome ? GnomeControl : fs::path(GRELIN_VIRTUAL_INPUT), program);
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    }
    return program;
}

std::string TWaylandSession::WindowListRun(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = {ControllerProgram().string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return Finish(AsUser(command), Scratch.Path / "window-list.log", 10s);
}

void TWaylandSession::StartController() {
    const bool gnome = Desktop == TWaylandDesktop::Gnome;
    const fs::path program = ControllerProgram();
    std::vector<std::string> command = {program.string(), std::to_string(LogicalWidth), std::to_string(LogicalHeight)};
    if (gnome) command.insert(command.begin(), "/usr/bin/python3");
    // The controller talks on its standard input and output; TProcess passes one descriptor
    // on, as 3, so a shell puts the socket in their place.
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) throw std::runtime_error("socketpair");
    ControllerSocket = sockets[0];
    command.insert(command.begin(), {"sh", "-c", "exec \"$0\" \"$@\" <&3 >&3 3>&-"});
    Controller = std::make_unique<TProcess>(AsUser(command), std::map<std::string, std::string>{}, Scratch.Path / "controller.log",
                                            sockets[1]);
    close(sockets[1]);
    const std::string greeting = ReadControllerLine(10s);
    if (greeting != "ready") {
        throw std::runtime_error("the controller did not start: " + greeting + ReadFile(Scratch.Path / "controller.log"));
    }
}

std::string TWaylandSession::Command(const std::string& command) {
    if (!Controller) StartController();
    const std::string line = command + "\n";
    if (send(ControllerSocket, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        throw std::runtime_error("the controller is gone: " + ReadFile(Scratch.Path / "controller.log"));
    }
    return ReadControllerLine(10s);
}

void TWaylandSession::MovePointer(int x, int y) {
    const std::string answer = Command("move " + std::to_string(x) + " " + std::to_string(y));
    if (answer != "ok") throw std::runtime_error("moving the pointer: " + answer);
}

void TWaylandSession::Click(int x, int y) {
    const std::string answer = Command("click " + std::to_string(x) + " " + std::to_string(y));
    if (answer != "ok") throw std::runtime_error("clicking: " + answer);
}

void TWaylandSession::Tap(int x, int y) {
    const std::string answer = Command("tap " + std::to_string(x) + " " + std::to_string(y));
    if (answer != "ok") throw std::runtime_error("tapping: " + answer);
}

void TWaylandSession::PressKeys(const std::vector<std::string>& keys) {
    if (Desktop != TWaylandDesktop::Gnome && Desktop != TWaylandDesktop::Kde) throw std::logic_error("keys are pressed on GNOME and KDE only");
    std::string command = "keys";
    for (const std::string& key : keys) command += " " + key;
    const std::string answer = Command(command);
    if (answer != "ok") throw std::runtime_error("pressing keys: " + answer);
}
