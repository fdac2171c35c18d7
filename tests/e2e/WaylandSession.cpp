#include "WaylandSession.h"

#include <cairo.h>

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

// Just enough JSON for swaymsg's answers. (Xlib's macros take the names Bool and None.)
struct TJson {
    enum class EKind { Null, Boolean, Number, String, Array, Object } Kind = EKind::Null;
    bool Boolean = false;
    double Number = 0;
    std::string String;
    std::vector<TJson> Items;
    std::vector<std::pair<std::string, TJson>> Members;

    const TJson* Find(const std::string& key) const {
        for (const auto& [name, value] : Members) {
            if (name == key) return &value;
        }
        return nullptr;
    }
    int Int(const std::string& key) const {
        const TJson* value = Find(key);
        return value != nullptr && value->Kind == EKind::Number ? static_cast<int>(std::lround(value->Number)) : 0;
    }
    std::string Text(const std::string& key) const {
        const TJson* value = Find(key);
        return value != nullptr && value->Kind == EKind::String ? value->String : "";
    }
};

class TJsonReader {
public:
    explicit TJsonReader(const std::string& text) : Text(text) {}

    TJson Document() {
        TJson value = Value();
        SkipSpace();
        if (At != Text.size()) Fail("text after the value");
        return value;
    }

private:
    const std::string& Text;
    std::size_t At = 0;

    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("swaymsg's JSON: " + what + " at " + std::to_string(At));
    }
    void SkipSpace() {
        while (At < Text.size() && std::isspace(static_cast<unsigned char>(Text[At]))) ++At;
    }
    bool Take(char c) {
        SkipSpace();
        if (At < Text.size() && Text[At] == c) return ++At, true;
        return false;
    }
    void Expect(char c) {
        if (!Take(c)) Fail(std::string("no '") + c + "'");
    }
    bool TakeWord(const char* word) {
        const std::string_view wanted(word);
        if (Text.compare(At, wanted.size(), wanted) != 0) return false;
        At += wanted.size();
        return true;
    }

    TJson Value() {
        SkipSpace();
        if (At >= Text.size()) Fail("end of text");
        TJson value;
        const char c = Text[At];
        if (c == '{') {
            value.Kind = TJson::EKind::Object;
            ++At;
            if (Take('}')) return value;
            do {
                SkipSpace();
                std::string key = String();
                Expect(':');
                value.Members.emplace_back(std::move(key), Value());
            } while (Take(','));
            Expect('}');
        } else if (c == '[') {
            value.Kind = TJson::EKind::Array;
            ++At;
            if (Take(']')) return value;
            do value.Items.push_back(Value());
            while (Take(','));
            Expect(']');
        } else if (c == '"') {
            value.Kind = TJson::EKind::String;
            value.String = String();
        } else if (TakeWord("true") || TakeWord("false")) {
            value.Kind = TJson::EKind::Boolean;
            value.Boolean = c == 't';
        } else if (TakeWord("null")) {
        } else {
            const char* start = Text.c_str() + At;
            char* end = nullptr;
            value.Kind = TJson::EKind::Number;
            value.Number = std::strtod(start, &end);
            if (end == start) Fail("no value");
            At += static_cast<std::size_t>(end - start);
        }
        return value;
    }

    unsigned Hex4() {
        if (At + 4 > Text.size()) Fail("a short \\u escape");
        unsigned code = 0;
        for (int n = 0; n < 4; ++n) {
            const char c = Text[At++];
            const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                              : std::isxdigit(static_cast<unsigned char>(c)) ? (c | 0x20) - 'a' + 10
                                                                            : -1;
            if (digit < 0) Fail("a bad \\u escape");
            code = code << 4 | static_cast<unsigned>(digit);
        }
        return code;
    }

    std::string String() {
        if (At >= Text.size() || Text[At] != '"') Fail("no string");
        ++At;
        std::string text;
        for (;;) {
            if (At >= Text.size()) Fail("an unended string");
            const char c = Text[At++];
            if (c == '"') return text;
            if (c != '\\') {
                text += c;
                continue;
            }
            if (At >= Text.size()) Fail("an unended string");
            const char escaped = Text[At++];
            switch (escaped) {
            case 'b': text += '\b'; break;
            case 'f': text += '\f'; break;
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            case 't': text += '\t'; break;
            case 'u': {
                unsigned code = Hex4();
                // Characters beyond the first 65536 come as two halves.
                if (code >= 0xD800 && code < 0xDC00 && TakeWord("\\u")) code = 0x10000 + ((code - 0xD800) << 10) + (Hex4() - 0xDC00);
                if (code < 0x80) {
                    text += static_cast<char>(code);
                } else if (code < 0x800) {
                    text += static_cast<char>(0xC0 | code >> 6);
                    text += static_cast<char>(0x80 | (code & 0x3F));
                } else if (code < 0x10000) {
                    text += static_cast<char>(0xE0 | code >> 12);
                    text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
                    text += static_cast<char>(0x80 | (code & 0x3F));
                } else {
                    text += static_cast<char>(0xF0 | code >> 18);
                    text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
                    text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
                    text += static_cast<char>(0x80 | (code & 0x3F));
                }
                break;
            }
            default: text += escaped;  // \" \\ \/
            }
        }
    }
};

// Windows are in the nodes of workspaces and containers, or in their floating nodes.
const TJson* FindNode(const TJson& node, const std::string& appId) {
    const TJson* id = node.Find("app_id");
    if (id != nullptr && id->Kind == TJson::EKind::String && id->String == appId) return &node;
    for (const char* children : {"nodes", "floating_nodes"}) {
        const TJson* list = node.Find(children);
        if (list == nullptr) continue;
        for (const TJson& child : list->Items) {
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

        const TJson outputs = TJsonReader(SwayMessage({"-t", "get_outputs"})).Document();
        for (const TJson& output : outputs.Items) {
            const TJson* rect = output.Find("rect");
            if (rect == nullptr) continue;
            LogicalWidth = std::max(LogicalWidth, rect->Int("x") + rect->Int("width"));
            LogicalHeight = std::max(LogicalHeight, rect->Int("y") + rect->Int("height"));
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

std::optional<TWaylandWindow> TWaylandSession::FindWindow(const std::string& appId) const {
    const TJson tree = TJsonReader(SwayMessage({"-t", "get_tree"})).Document();
    const TJson* node = FindNode(tree, appId);
    if (node == nullptr) return std::nullopt;
    TWaylandWindow window;
    window.Name = node->Text("name");
    // 1 fills its output, 2 the whole layout.
    window.Fullscreen = node->Int("fullscreen_mode") != 0;
    if (const TJson* rect = node->Find("rect")) {
        window.X = rect->Int("x"), window.Y = rect->Int("y");
        window.Width = rect->Int("width"), window.Height = rect->Int("height");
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
    // The system's foot settings, not a user's.
    auto terminal = Run({"foot", "--config=/dev/null", "--app-id=" + appId}, {}, Scratch.Path / (appId + ".log"));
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
