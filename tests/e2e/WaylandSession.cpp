#include "WaylandSession.h"

#include <cairo.h>
#include <nlohmann/json.hpp>

#include <poll.h>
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

const fs::path SessionScript = fs::path(GRELIN_SOURCE_DIR) / "scripts" / "wayland-session.sh";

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
const TJson* FindNode(const TJson& node, const std::string& appId) {
    const auto id = node.find("app_id");
    if (id != node.end() && id->is_string() && id->get<std::string>() == appId) return &node;
    for (const char* children : {"nodes", "floating_nodes"}) {
        const auto list = node.find(children);
        if (list == node.end() || !list->is_array()) continue;
        for (const TJson& child : *list) {
            if (const TJson* found = FindNode(child, appId)) return found;
        }
    }
    return nullptr;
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

}  // namespace

TWaylandSession::TWaylandSession(int width, int height, double scale, const TPicture& background)
    : Width(width), Height(height), Scale(scale) {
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
        Finish({"bash", SessionScript.string(), "start", Folder.string(), std::to_string(width), std::to_string(height),
                scaleText.str(), backgroundFile.string()},
               Scratch.Path / "start.log", 180s);

        std::ifstream env(Folder / "env");
        for (std::string line; std::getline(env, line);) {
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos) Environment[line.substr(0, equals)] = line.substr(equals + 1);
        }
        User = Environment.at("USER");
        // A sanitized program reads its leak suppressions as the session's user, who may not
        // reach the source folder: they go with a copy.
        const char* leakOptions = std::getenv("LSAN_OPTIONS");
        const std::string options = leakOptions != nullptr ? leakOptions : "";
        const std::size_t at = options.find("suppressions=");
        if (at != std::string::npos) {
            const std::size_t begin = at + std::string("suppressions=").size(), end = options.find(':', begin);
            const fs::path copy = Folder / "leaks.supp";
            fs::copy_file(options.substr(begin, end - begin), copy, fs::copy_options::overwrite_existing);
            fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
            Environment["LSAN_OPTIONS"] = options.substr(0, begin) + copy.string() + (end == std::string::npos ? "" : options.substr(end));
        }

        for (const TJson& output : TJson::parse(SwayMessage({"-t", "get_outputs"}))) {
            const auto rect = output.find("rect");
            if (rect == output.end()) continue;
            LogicalWidth = std::max(LogicalWidth, Int(*rect, "x") + Int(*rect, "width"));
            LogicalHeight = std::max(LogicalHeight, Int(*rect, "y") + Int(*rect, "height"));
        }
        if (LogicalWidth == 0 || LogicalHeight == 0) throw std::runtime_error("sway lists no output");
    } catch (...) {
        Stop();
        throw;
    }
}

TWaylandSession::~TWaylandSession() { Stop(); }

void TWaylandSession::Stop() {
    // The pointer ends at the end of its commands.
    if (PointerSocket >= 0) close(PointerSocket);
    PointerSocket = -1;
    if (Pointer && !Pointer->WaitExit(5s)) Pointer->Kill();
    Pointer.reset();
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

TPicture TWaylandSession::Capture() const {
    // grim writes where the session's user may, and says nothing into the picture.
    const fs::path picture = Folder / "capture.ppm";
    Finish(AsUser({"grim", "-t", "ppm", picture.string()}), Scratch.Path / "grim.log", 20s);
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

void TWaylandSession::TurnOutput(const std::string& transform) {
    SwayMessage({"output", "HEADLESS-1", "transform", transform});
    const TJson outputs = TJson::parse(SwayMessage({"-t", "get_outputs"}));
    const TJson& rect = outputs.at(0).at("rect");
    LogicalWidth = Int(rect, "width"), LogicalHeight = Int(rect, "height");
}

std::optional<TWaylandWindow> TWaylandSession::FindWindow(const std::string& appId) const {
    const TJson tree = TJson::parse(SwayMessage({"-t", "get_tree"}));
    const TJson* node = FindNode(tree, appId);
    if (node == nullptr) return std::nullopt;
    TWaylandWindow window;
    window.Name = node->value("name", "");
    // 1 fills its output, 2 the whole layout.
    window.Fullscreen = Int(*node, "fullscreen_mode") != 0;
    if (const auto rect = node->find("rect"); rect != node->end()) {
        window.X = Int(*rect, "x"), window.Y = Int(*rect, "y");
        window.Width = Int(*rect, "width"), window.Height = Int(*rect, "height");
    }
    return window;
}

std::optional<TWaylandWindow> TWaylandSession::WaitForWindow(const std::string& appId, std::chrono::milliseconds timeout,
                                                             const std::function<bool(const TWaylandWindow&)>& wanted) const {
    std::optional<TWaylandWindow> window;
    const bool found = WaitUntil(timeout, [&] {
        window = FindWindow(appId);
        return window && (!wanted || wanted(*window));
    });
    return found ? window : std::nullopt;
}

bool TWaylandSession::Kill(const std::string& appId) const {
    try {
        SwayMessage({ExactCriterion("app_id", appId) + " kill"});
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

std::unique_ptr<TProcess> TWaylandSession::StartFloatingTerminal(const std::string& appId) {
    SwayMessage({"for_window " + ExactCriterion("app_id", appId) + " floating enable"});
    // The system's foot settings, not a user's. The session's user logs in to nologin, and a
    // caller's SHELL may or may not be passed on: the terminal runs cat, which lives as long as
    // the terminal's own window.
    auto terminal = Run({"foot", "--config=/dev/null", "--app-id=" + appId, "cat"}, {}, Scratch.Path / (appId + ".log"));
    if (!WaitForWindow(appId)) throw std::runtime_error("the terminal did not show: " + ReadFile(Scratch.Path / (appId + ".log")));
    return terminal;
}

std::string TWaylandSession::ReadPointerLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::size_t end = PointerAnswers.find('\n');
        if (end != std::string::npos) {
            std::string line = PointerAnswers.substr(0, end);
            PointerAnswers.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd reader{PointerSocket, POLLIN, 0};
        if (left <= 0ms || poll(&reader, 1, static_cast<int>(left.count())) <= 0) return "(no answer in time)";
        char buffer[256];
        const ssize_t count = read(PointerSocket, buffer, sizeof buffer);
        if (count <= 0) return "(the virtual pointer ended)";
        PointerAnswers.append(buffer, static_cast<std::size_t>(count));
    }
}

void TWaylandSession::StartPointer() {
    // The build folder may be closed to the session's user: the program runs from a copy in
    // the session's folder.
    const fs::path program = Folder / "virtual_pointer";
    fs::copy_file(GRELIN_VIRTUAL_POINTER, program, fs::copy_options::overwrite_existing);
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec);
    // The pointer program talks on its standard input and output; TProcess passes one
    // descriptor on, as 3, so a shell puts the socket in their place.
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) throw std::runtime_error("socketpair");
    PointerSocket = sockets[0];
    Pointer = std::make_unique<TProcess>(AsUser({"sh", "-c", "exec \"$0\" \"$@\" <&3 >&3 3>&-", program.string(),
                                                 std::to_string(LogicalWidth), std::to_string(LogicalHeight)}),
                                         std::map<std::string, std::string>{}, Scratch.Path / "pointer.log", sockets[1]);
    close(sockets[1]);
    const std::string greeting = ReadPointerLine(10s);
    if (greeting != "ready") {
        throw std::runtime_error("the virtual pointer did not start: " + greeting + ReadFile(Scratch.Path / "pointer.log"));
    }
}

std::string TWaylandSession::PointerCommand(const std::string& command) {
    if (!Pointer) StartPointer();
    const std::string line = command + "\n";
    if (send(PointerSocket, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        throw std::runtime_error("the virtual pointer is gone: " + ReadFile(Scratch.Path / "pointer.log"));
    }
    return ReadPointerLine(10s);
}

void TWaylandSession::MovePointer(int x, int y) {
    const std::string answer = PointerCommand("move " + std::to_string(x) + " " + std::to_string(y));
    if (answer != "ok") throw std::runtime_error("moving the pointer: " + answer);
}

void TWaylandSession::Click(int x, int y) {
    const std::string answer = PointerCommand("click " + std::to_string(x) + " " + std::to_string(y));
    if (answer != "ok") throw std::runtime_error("clicking: " + answer);
}
