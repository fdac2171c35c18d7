/*
 * Starts X servers and client programs as child processes and drives them over one Xlib connection
 * per desktop, so that tests can compare pixels, send input and look up windows. A desktop starts
 * its server, reads the display number the server writes to a pipe, and connects; window managers
 * and sessions come after that, since they need the display name and are probed over the open
 * connection. Captures turn the root window into pictures, which are held against a pattern whose
 * pixels differ from one another. Teardown must end the clients and close the connection before
 * the server goes, because a connection that breaks while open ends the test program.
 */
#include "VirtualDesktop.h"

// Xlib.h declares a type named Screen, and VirtualDesktop.h includes it under this same renaming.
// The headers below need the renaming too, so that a mention of the type in them finds the name it
// was declared by.
#define Screen XScreen
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#undef Screen

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

// The condition is tried before the clock is looked at, so even a timeout of 0 ms tests it once.
// The wait can overrun by one 20 ms sleep plus the time the condition itself takes. Some callers
// do their work inside the condition, such as taking pictures.
bool WaitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

void SleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

TTempFolder::TTempFolder() {
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable string and not
    // a constant.
    std::string pattern = (fs::temp_directory_path() / "grelin-test-XXXXXX").string();
    Path = mkdtemp(pattern.data());
}

TTempFolder::~TTempFolder() { fs::remove_all(Path); }

long ProcessStatusKb(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The colon keeps a field from matching a longer name that starts the same way. stol skips
        // the blanks before the number and stops at the unit: "VmRSS:   1234 kB" gives 1234.
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

std::optional<std::string> LeakOptionsWithSuppressionsIn(const fs::path& folder) {
    const char* leakOptions = std::getenv("LSAN_OPTIONS");
    const std::string options = leakOptions != nullptr ? leakOptions : "";
    const std::size_t at = options.find("suppressions=");
    if (at == std::string::npos) return std::nullopt;
    // Options are separated by colons. In "a=1:suppressions=/s/l.supp:b=2", at is 4, begin is 17
    // and end is 26; with the folder /t the result is "a=1:suppressions=/t/leaks.supp:b=2". When
    // the suppressions come last, end is npos, and substr cuts the oversized length to what is
    // there.
    const std::size_t begin = at + std::string("suppressions=").size(), end = options.find(':', begin);
    const fs::path copy = folder / "leaks.supp";
    fs::copy_file(options.substr(begin, end - begin), copy, fs::copy_options::overwrite_existing);
    // copy_file carries the source's mode over, which may shut other users out, so the mode is
    // replaced outright.
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    return options.substr(0, begin) + copy.string() + (end == std::string::npos ? "" : options.substr(end));
}

// The child gets this process's environment with the entries of `environment` put in place of
// inherited ones of the same name. Its standard output and error both go to `output`, and
// `passFd`, if given, becomes its descriptor 3.
TProcess::TProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                   const fs::path& output, int passFd) {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        if (!environment.contains(entry.substr(0, entry.find('=')))) variables.push_back(entry);
    }
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    // The pointers refer to the strings inside argv and variables, so they are collected only once
    // variables is complete: a later push_back could move the strings. Both arrays must end with a
    // null pointer.
    std::vector<char*> argPointers, envPointers;
    for (const std::string& arg : argv) argPointers.push_back(const_cast<char*>(arg.c_str()));
    for (const std::string& variable : variables) envPointers.push_back(const_cast<char*>(variable.c_str()));
    argPointers.push_back(nullptr);
    envPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Error output is a duplicate of descriptor 1 rather than a second open of the file, so both
    // share one write position and do not overwrite each other. The actions run in the order they
    // are added, so the open has to come before this.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (passFd >= 0) posix_spawn_file_actions_adddup2(&actions, passFd, 3);
    // The program is looked up in PATH. The call returns its error number directly instead of
    // setting errno.
    const int error = posix_spawnp(&Pid, argPointers[0], &actions, nullptr, argPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
}

TProcess::~TProcess() { Kill(); }

std::optional<int> TProcess::WaitExit(std::chrono::milliseconds timeout) {
    // The result of the wait is not needed: Running stores the status once the child has ended,
    // and until then ExitStatus is empty. For a child already known to have ended this returns at
    // once.
    WaitUntil(timeout, [this] { return !Running(); });
    return ExitStatus;
}

bool TProcess::Running() {
    // A child can be reaped only once, and afterwards the system may give its number to another
    // process. The stored status keeps later calls from waiting for, or signalling, that number.
    if (ExitStatus) return false;
    int status = 0;
    if (waitpid(Pid, &status, WNOHANG) != Pid) return true;
    // A death by signal is reported as shells do it, as 128 plus the signal's number: SIGKILL, 9,
    // gives 137 and SIGTERM, 15, gives 143.
    ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

// SIGTERM gives the child about two seconds to clean up before SIGKILL. WaitExit also reaps it, so
// that no zombie stays behind and ExitStatus is set for later calls.
void TProcess::Kill() {
    if (!Running()) return;
    kill(Pid, SIGTERM);
    if (!WaitExit(2s)) {
        kill(Pid, SIGKILL);
        WaitExit(2s);
    }
}

namespace {

// The display number a server started with -displayfd writes once it is ready.
std::string ReadDisplayName(int fd, const std::string& server) {
    // Takes ownership of the descriptor and reads single bytes up to the newline, so "99" and a
    // newline become ":99". The 20 seconds apply to each byte, not to the whole number. The end of
    // the pipe also stops the loop, which is how a server that died early is noticed.
    std::string number;
    pollfd reader{fd, POLLIN, 0};
    char c = 0;
    while (poll(&reader, 1, 20000) > 0 && read(fd, &c, 1) == 1 && c != '\n') number += c;
    close(fd);
    if (number.empty()) throw std::runtime_error(server + " did not start");
    return ":" + number;
}

// Where each open display's server writes what it has to say.
std::map<Display*, fs::path>& ServerLogs() {
    // Xlib hands its error handler nothing but the Display pointer, so the log's path has to be
    // found through a map shared by the desktops. Connect adds an entry and CloseConnection
    // removes it.
    static std::map<Display*, fs::path> logs;
    return logs;
}

// A broken connection ends the test program, as Xlib's own handler does; the server's log is
// printed first, since it alone can tell why the server went or dropped the test.
int ReportBrokenConnection(Display* display) {
    std::cerr << "The connection to the X server " << DisplayString(display) << " broke.";
    if (const auto log = ServerLogs().find(display); log != ServerLogs().end()) {
        std::ifstream file(log->second);
        std::cerr << " The server's log:\n" << file.rdbuf();
    }
    std::cerr << std::endl;
    // Xlib exits the process when this handler returns, so whatever is to be seen must have been
    // flushed by now.
    return 0;
}

}  // namespace

TVirtualDesktop::TVirtualDesktop(int width, int height, bool windowManager, const std::vector<std::string>& serverOptions,
                                 int depth)
    : Width(width), Height(height), ServerFolder(std::make_unique<TTempFolder>()) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    // The server picks a free display number itself and writes it to descriptor 3, which is where
    // TProcess puts passFd. Without -noreset the server would start afresh, losing its background,
    // whenever its last client leaves.
    std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-screen", "0",
                                     std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth),
                                     "-noreset", "-dpi", "96", "-nolisten", "tcp"};
    argv.insert(argv.end(), serverOptions.begin(), serverOptions.end());
    Server = std::make_unique<TProcess>(argv, std::map<std::string, std::string>{}, ServerFolder->Path / "log", pipeFds[1]);
    // This process's copy of the write end must go before the reading starts. While it is open, a
    // server that ends without writing gives no end of file, and the read would sit out its full
    // timeout.
    close(pipeFds[1]);
    Name = ReadDisplayName(pipeFds[0], "Xvfb");
    Connect();

    if (windowManager) {
        StartWindowManager();
        WaitForWindowManager();
    }
}

void TVirtualDesktop::StartWindowManager() {
    // The system's openbox settings, not the user's.
    WindowManager = std::make_unique<TProcess>(std::vector<std::string>{"openbox", "--sm-disable"},
                                               std::map<std::string, std::string>{{"DISPLAY", Name}, {"XDG_CONFIG_HOME", "/nonexistent"}});
}

void TVirtualDesktop::StopWindowManager() { WindowManager.reset(); }

void TVirtualDesktop::StartSession(const std::vector<std::vector<std::string>>& programs) {
    SessionHome = std::make_unique<TTempFolder>();
    // A session bus of the session's own, which ends with it, as a desktop session has: without
    // one, each program that wants a bus starts one for the display, which outlives the session
    // and keeps its inotify instance, until a machine that runs many sessions has none left.
    // The programs it starts on demand (a desktop's shortcut daemon, say) get the session's
    // environment from it.
    const fs::path bus = SessionHome->Path / "bus";
    // HOME does double duty here: besides keeping the user's settings out, its unique value is the
    // mark by which EndLeftovers later recognises processes of this session.
    std::map<std::string, std::string> environment{
        {"DISPLAY", Name}, {"HOME", SessionHome->Path.string()}, {"XDG_CONFIG_HOME", (SessionHome->Path / ".config").string()},
        {"XDG_RUNTIME_DIR", SessionHome->Path.string()}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus.string()},
        {"NO_AT_BRIDGE", "1"}};
    SessionBus = std::make_unique<TProcess>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus.string()},
        environment, SessionHome->Path / "bus.log");
    // The socket file appears when the bus starts listening. The programs are given its address in
    // their environment, so they must not start before it is there.
    if (!WaitUntil(10s, [&] { return fs::exists(bus); })) throw std::runtime_error("the session bus did not start");
    for (const std::vector<std::string>& program : programs) {
        const std::string log = "session-" + std::to_string(SessionPrograms.size()) + ".log";
        SessionPrograms.push_back(std::make_unique<TProcess>(program, environment, SessionHome->Path / log));
        // The size is 1 just after the first program, the window manager, was started. The others
        // are started only once it manages windows.
        if (SessionPrograms.size() == 1) WaitForWindowManager();
    }
}

std::string TVirtualDesktop::SessionWindowManagerGone() {
    if (SessionPrograms.empty() || SessionPrograms.front()->Running()) return "";
    std::ifstream log(SessionHome->Path / "session-0.log");
    // Running has just stored the status, so the wait of 0 ms returns it without delay.
    return "the window manager ended with status " + std::to_string(SessionPrograms.front()->WaitExit(0ms).value_or(-1)) +
           "; it wrote: " + std::string(std::istreambuf_iterator<char>(log), {});
}

pid_t TVirtualDesktop::ServerPid() const { return Server->Pid; }

bool WaitForEvent(Display* dpy, std::chrono::milliseconds timeout, const std::function<bool(const XEvent&)>& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd connection{ConnectionNumber(dpy), POLLIN, 0};
    for (;;) {
        // Events may already have been read from the socket into Xlib's own queue, where poll
        // cannot see them, so the queue is emptied before each sleep. XPending also sends requests
        // that are still buffered.
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (wanted(event)) return true;
        }
        // The remaining time is cut to whole milliseconds, so less than one millisecond left
        // counts as none.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return false;
        poll(&connection, 1, static_cast<int>(left.count()));
    }
}

// Taking a window means setting its WM_STATE. A manager still starting may drop the map
// request, so silence is answered with a new one; the window is unmapped first, since a window
// mapped before the manager started is one that some managers (bspwm) never take.
void TVirtualDesktop::WaitForWindowManager() {
    const Window probe = XCreateSimpleWindow(Dpy, DefaultRootWindow(Dpy), 0, 0, 10, 10, 0, 0, 0);
    // Property events must be selected before the window is first mapped, or the manager's answer
    // could come unseen.
    XSelectInput(Dpy, probe, PropertyChangeMask);
    const Atom wmState = XInternAtom(Dpy, "WM_STATE", False);
    // Only a newly set value counts; a manager that removes WM_STATE when the window is unmapped
    // sends a notification for the same property, with another state.
    const auto managed = [&](const XEvent& event) {
        return event.type == PropertyNotify && event.xproperty.window == probe && event.xproperty.atom == wmState &&
               event.xproperty.state == PropertyNewValue;
    };
    bool ready = false;
    // The waits double from 100 ms to 6400 ms, which makes seven rounds and 12.7 seconds at the
    // longest. A quick manager is noticed at once, since WaitForEvent returns on the event.
    for (auto wait = 100ms; !ready && wait <= 6400ms; wait *= 2) {
        XUnmapWindow(Dpy, probe);
        XMapWindow(Dpy, probe);
        XFlush(Dpy);
        ready = WaitForEvent(Dpy, wait, managed);
    }
    XDestroyWindow(Dpy, probe);
    // True drops whatever is still queued on the connection, so late events of the probe do not
    // reach a later WaitForEvent.
    XSync(Dpy, True);
    if (!ready) throw std::runtime_error("the window manager did not take a window");
}

void TVirtualDesktop::Connect() {
    Dpy = XOpenDisplay(Name.c_str());
    if (Dpy == nullptr) throw std::runtime_error("cannot open " + Name);
    ServerLogs()[Dpy] = ServerFolder->Path / "log";
    // Both handlers belong to the whole process and not to one connection, so they also serve
    // other connections, such as the one CaptureXServer opens.
    XSetIOErrorHandler(ReportBrokenConnection);
    // Windows come and go while the tests look at them; asking about one that just went is
    // no reason to end the tests.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

TVirtualDesktop::TVirtualDesktop(TXorgDummy) : Width(800), Height(600), ServerFolder(std::make_unique<TTempFolder>()) {
    const fs::path config = ServerFolder->Path / "xorg.conf";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the server reads it. The screen starts in its 800 x 600 mode, while Virtual leaves
    // room for a layout up to 1280 wide.
    std::ofstream(config) << "Section \"Device\"\n Identifier \"dummy\"\n Driver \"dummy\"\n VideoRam 65536\nEndSection\n"
                             "Section \"Screen\"\n Identifier \"screen\"\n Device \"dummy\"\n DefaultDepth 24\n"
                             " SubSection \"Display\"\n  Depth 24\n  Modes \"800x600\"\n  Virtual 1280 600\n EndSubSection\n"
                             "EndSection\n";
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    // -configdir points at the private folder, so that configuration snippets from there and not
    // from the machine's usual directory are used. The log is written by the server itself to the
    // path that Connect registers, so its standard output can be dropped.
    Server = std::make_unique<TProcess>(
        std::vector<std::string>{"Xorg", "-displayfd", "3", "-config", config.string(), "-configdir", ServerFolder->Path.string(),
                                 "-logfile", (ServerFolder->Path / "log").string(), "-noreset", "-nolisten", "tcp"},
        std::map<std::string, std::string>{}, "/dev/null", pipeFds[1]);
    close(pipeFds[1]);
    Name = ReadDisplayName(pipeFds[0], "Xorg");
    Connect();
}

void TVirtualDesktop::RandR(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"xrandr"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The temporary object lives until the end of the statement: xrandr has up to 10 seconds and
    // is killed if it is still running then.
    TProcess(argv, {{"DISPLAY", Name}}).WaitExit(10s);
    // The size is asked from the server, since Xlib's DisplayWidth and DisplayHeight keep the
    // values from when the connection was opened. Capture and Pattern take their dimensions from
    // these two fields.
    XWindowAttributes root{};
    XGetWindowAttributes(Dpy, DefaultRootWindow(Dpy), &root);
    Width = root.width;
    Height = root.height;
}

namespace {

// What a session's programs left running, which the bus or they themselves started: every
// process whose environment names the session's home.
void EndLeftovers(const fs::path& home) {
    const std::string mark = "HOME=" + home.string();
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Processes are the entries of /proc whose names are made of digits alone.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // The variables are separated by zero bytes. Where the file cannot be opened, for another
        // user's process or one that just ended, the loop reads nothing and the process is passed
        // over.
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        for (std::string variable; std::getline(environ, variable, '\0');) {
            // The whole variable is compared, so a home whose path merely begins with this one
            // does not match.
            if (variable == mark) {
                kill(std::stoi(name), SIGKILL);
                break;
            }
        }
    }
}

}  // namespace

// Leftovers are sought only after the programs and the bus are gone, so that neither can start
// more. The session's folder is removed later still, with the members, when those processes have
// been told to die. Dpy is already null if EndServer ran before.
TVirtualDesktop::~TVirtualDesktop() {
    WindowManager.reset();
    SessionPrograms.clear();
    SessionBus.reset();
    if (SessionHome) EndLeftovers(SessionHome->Path);
    if (Dpy != nullptr) CloseConnection();
    Server.reset();
}

void TVirtualDesktop::CloseConnection() {
    // The entry has to go with the connection, since a later XOpenDisplay may return the same
    // address for another server.
    ServerLogs().erase(Dpy);
    XCloseDisplay(Dpy);
    Dpy = nullptr;
}

TPicture TVirtualDesktop::Pattern() const {
    TPicture picture{Width, Height, std::vector<std::uint32_t>(static_cast<std::size_t>(Width) * Height)};
    for (int y = 0; y < Height; ++y) {
        // Values start at 1, so no pixel of the pattern is black: on a 640 x 480 screen (0, 0) is
        // 1, (2, 1) is 643 and the last one is 307200, which fits in 24 bits.
        for (int x = 0; x < Width; ++x) picture.Pixels[static_cast<std::size_t>(y) * Width + x] = PatternPixel(Width, x, y);
    }
    return picture;
}

Pixmap TVirtualDesktop::PatternPixmap() const {
    TPicture pattern = Pattern();
    const Window root = DefaultRootWindow(Dpy);
    const Pixmap pixmap = XCreatePixmap(Dpy, root, static_cast<unsigned>(Width), static_cast<unsigned>(Height), 24);
    // The image only borrows the vector's memory, laid out as 32 bits per pixel. The depth of 24
    // must match the screen's for the pixmap to serve as a window background.
    XImage* image = XCreateImage(Dpy, DefaultVisual(Dpy, 0), 24, ZPixmap, 0, reinterpret_cast<char*>(pattern.Pixels.data()),
                                 static_cast<unsigned>(Width), static_cast<unsigned>(Height), 32, 0);
    GC gc = XCreateGC(Dpy, pixmap, 0, nullptr);
    XPutImage(Dpy, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(Width), static_cast<unsigned>(Height));
    XFreeGC(Dpy, gc);
    // XDestroyImage would free the pixels, which belong to the vector, so they are taken away from
    // the image first.
    image->data = nullptr;
    XDestroyImage(image);
    return pixmap;
}

void TVirtualDesktop::ShowPattern() {
    const Pixmap pixmap = PatternPixmap();
    XSetWindowBackgroundPixmap(Dpy, DefaultRootWindow(Dpy), pixmap);
    // A new background is not painted by itself; clearing the window draws it.
    XClearWindow(Dpy, DefaultRootWindow(Dpy));
    // The server keeps the pixmap's contents for as long as a window uses them as its background,
    // so the caller's handle can go right away.
    XFreePixmap(Dpy, pixmap);
    XSync(Dpy, False);
}

namespace {

// The root window's pixels as 8-bit red, green and blue, whatever the screen's depth.
TPicture RootPicture(Display* display, int width, int height) {
    XSync(display, False);
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    const Visual* visual = DefaultVisual(display, DefaultScreen(display));
    // Moves a channel down to bit 0 and stretches it to 0..255. With the mask 0xF800, low is 11
    // and the largest value 31, so the pixel 0x8000 gives 16 * 255 / 31 = 131. An 8-bit channel
    // comes out unchanged, which keeps pattern values exact. An empty mask has no lowest bit to
    // find and would never end the loop, hence the early return.
    auto channel = [](unsigned long pixel, unsigned long mask) {
        if (mask == 0) return 0ul;
        int low = 0;
        while ((mask >> low & 1) == 0) ++low;
        return ((pixel & mask) >> low) * 255 / (mask >> low);
    };
    TPicture picture{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            picture.Pixels[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint32_t>(
                channel(pixel, visual->red_mask) << 16 | channel(pixel, visual->green_mask) << 8 | channel(pixel, visual->blue_mask));
        }
    }
    XDestroyImage(image);
    return picture;
}

}  // namespace

TPicture TVirtualDesktop::Capture() const { return RootPicture(Dpy, Width, Height); }

TPicture CaptureXServer(const std::string& name) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) throw std::runtime_error("cannot open the X display " + name);
    TPicture picture = RootPicture(display, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display)));
    XCloseDisplay(display);
    return picture;
}

std::vector<TPicture> TVirtualDesktop::CaptureChanges(const TPicture& start, std::size_t count,
                                                      std::chrono::milliseconds timeout) const {
    std::vector<TPicture> pictures;
    WaitUntil(timeout, [&] {
        TPicture picture = Capture();
        // A picture is compared with the start and with the last one kept, so one seen earlier can
        // come again: A, B, A gives three. When the time runs out, those found so far are
        // returned.
        if (picture != start && (pictures.empty() || picture != pictures.back())) pictures.push_back(std::move(picture));
        return pictures.size() >= count;
    });
    return pictures;
}

TPicture StillPicture(const std::function<TPicture()>& capture, const std::function<bool(const TPicture&)>& wanted,
                      std::chrono::milliseconds timeout) {
    TPicture screen = capture();
    WaitUntil(timeout, [&] {
        // The pause separates the two pictures being compared; without it, two captures within one
        // frame of a show would look still.
        SleepFor(400ms);
        TPicture next = capture();
        const bool still = next == screen;
        // The newest picture is kept even when it differs, both as the base for the next
        // comparison and as the result on a timeout. The caller cannot tell a timeout from success
        // except by checking the picture.
        screen = std::move(next);
        return still && (!wanted || wanted(screen));
    });
    return screen;
}

TPicture TVirtualDesktop::CaptureWhenStill(const std::function<bool(const TPicture&)>& wanted,
                                          std::chrono::milliseconds timeout) const {
    const TPicture desktop = Pattern();
    // The bare pattern is refused, or the motionless desktop before a show begins would pass as
    // the result.
    return StillPicture([this] { return Capture(); },
                        [&](const TPicture& screen) { return screen != desktop && (!wanted || wanted(screen)); }, timeout);
}

void TVirtualDesktop::EndServer() {
    // The test's own connection goes first, or losing it would end the test.
    CloseConnection();
    // The bus and any leftovers of a session are not ended here; the destructor does that.
    WindowManager.reset();
    SessionPrograms.clear();
    Server.reset();
}

void TVirtualDesktop::MovePointer(int x, int y) const {
    // The last argument of the XTest calls is a delay in milliseconds; CurrentTime is 0, so they
    // act at once. After XSync the server has handled the event, though programs may not have
    // reacted to it yet.
    XTestFakeMotionEvent(Dpy, 0, x, y, CurrentTime);
    XSync(Dpy, False);
}

void TVirtualDesktop::Click(int x, int y) const {
    MovePointer(x, y);
    XTestFakeButtonEvent(Dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(Dpy, 1, False, CurrentTime);
    XSync(Dpy, False);
}

void TVirtualDesktop::PressKeys(const std::vector<const char*>& keys) const {
    for (const char* key : keys) XTestFakeKeyEvent(Dpy, XKeysymToKeycode(Dpy, XStringToKeysym(key)), True, CurrentTime);
    // Keys are let go in reverse, as a hand does with a modifier: Control_L, c is released as c,
    // then Control_L. The modifiers therefore belong first in the list.
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        XTestFakeKeyEvent(Dpy, XKeysymToKeycode(Dpy, XStringToKeysym(*key)), False, CurrentTime);
    }
    XSync(Dpy, False);
}

void TVirtualDesktop::ShowPatternWindow() {
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = PatternPixmap();
    PatternWindow = XCreateWindow(Dpy, DefaultRootWindow(Dpy), 0, 0, static_cast<unsigned>(Width), static_cast<unsigned>(Height),
                                  0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap, &attributes);
    XClassHint hint{const_cast<char*>("pattern"), const_cast<char*>("Pattern")};
    // The class, type and size hints are set before the window is mapped, because a window manager
    // reads them when it takes the window.
    XSetClassHint(Dpy, PatternWindow, &hint);
    // A desktop window: a window manager keeps it undecorated, where it is, below the others.
    const Atom type = XInternAtom(Dpy, "_NET_WM_WINDOW_TYPE", False);
    const Atom desktop = XInternAtom(Dpy, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    XChangeProperty(Dpy, PatternWindow, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&desktop), 1);
    XSizeHints* hints = XAllocSizeHints();
    // These flags say that the user chose the place and size, which window managers respect more
    // than a program's own wish.
    hints->flags = USPosition | USSize;
    hints->width = Width;
    hints->height = Height;
    XSetWMNormalHints(Dpy, PatternWindow, hints);
    XFree(hints);
    XMapWindow(Dpy, PatternWindow);
    XFreePixmap(Dpy, attributes.background_pixmap);
    XSync(Dpy, False);
    // Mapping and painting take the window manager and the server some time, so the method waits
    // for the pattern to be what the screen shows.
    WaitUntil(5s, [this] { return Capture() == Pattern(); });
}

Window TVirtualDesktop::ActiveWindow() const {
    const std::vector<Window> active = RootWindows("_NET_ACTIVE_WINDOW");
    return active.empty() ? 0 : active.front();
}

void TVirtualDesktop::Activate(Window window, long source) const {
    XEvent activate{};
    activate.xclient.type = ClientMessage;
    activate.xclient.window = window;
    activate.xclient.message_type = XInternAtom(Dpy, "_NET_ACTIVE_WINDOW", False);
    activate.xclient.format = 32;
    activate.xclient.data.l[0] = source;
    activate.xclient.data.l[1] = CurrentTime;
    // The request goes to the root window with these two masks because the window manager listens
    // there for them.
    XSendEvent(Dpy, DefaultRootWindow(Dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &activate);
    XSync(Dpy, False);
}

std::vector<Window> TVirtualDesktop::ClientStacking() const { return RootWindows("_NET_CLIENT_LIST_STACKING"); }

std::vector<Window> TVirtualDesktop::RootWindows(const char* property) const {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(Dpy, DefaultRootWindow(Dpy), XInternAtom(Dpy, property, False), 0, 1024, False, XA_WINDOW, &type, &format,
                       &count, &after, &data);
    std::vector<Window> windows;
    if (data != nullptr) {
        // Xlib hands out 32-bit properties as an array of unsigned long, even where a long has 64
        // bits. The request covers up to 1024 entries, and a property that is not set leaves data
        // null.
        const unsigned long* ids = reinterpret_cast<const unsigned long*>(data);
        windows.assign(ids, ids + count);
        XFree(data);
    }
    return windows;
}

bool TVirtualDesktop::PointerIsBlank() const {
    XFixesCursorImage* cursor = XFixesGetCursorImage(Dpy);
    if (cursor == nullptr) return false;
    bool blank = true;
    // The top byte of each 32-bit pixel is its opacity: 0xFF000000 is solid black and therefore
    // visible. A long may be wider than the pixel, so the mask drops the rest.
    for (int n = 0; n < cursor->width * cursor->height; ++n) blank = blank && (cursor->pixels[n] >> 24 & 0xFF) == 0;
    XFree(cursor);
    return blank;
}

std::filesystem::path ProgramUnderTest(const std::filesystem::path& built) {
    // An empty variable counts the same as one that is not set.
    const char* program = std::getenv("GRELIN_PROGRAM");
    return program && *program ? std::filesystem::path(program) : built;
}

TGrelin::TGrelin(const TProgram& program, TVirtualDesktop& desktop, std::optional<std::string> settings,
                 std::map<std::string, std::string> environment, const fs::path& subfolder)
    : WindowClass(program.WindowClass), Desktop(desktop) {
    std::string pattern = (fs::temp_directory_path() / "grelin-e2e-XXXXXX").string();
    Root = mkdtemp(pattern.data());
    // A launcher may run the program as another user.
    fs::permissions(Root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
    Folder = Root / subfolder;
    fs::create_directories(Folder);
    fs::copy_file(program.Binary, Folder / program.FileName);
    // Without settings no file is written at all, which differs from passing an empty string,
    // which creates an empty file.
    if (settings) std::ofstream(Folder / "Grelin.ini", std::ios::binary) << *settings;
    environment["DISPLAY"] = desktop.Name;
    std::vector<std::string> argv = program.Launcher;
    // The program's path follows the launcher's words as their last argument; with no launcher it
    // is itself the command.
    argv.push_back((Folder / program.FileName).string());
    Process = std::make_unique<TProcess>(argv, environment, Root / "output.txt");
}

TGrelin::~TGrelin() {
    // The program must have ended before its folder is removed, since it may still write there.
    // Ending it does not need the desktop, but the window methods do, so the desktop has to
    // outlive this object.
    Process.reset();
    fs::remove_all(Root);
}

std::string TGrelin::Errors() const {
    std::ifstream file(Root / "output.txt");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

namespace {

// Adds the viewable windows of that name under `parent`, down to `depth` levels, to `found`.
void FindViewableByClass(Display* dpy, Window parent, const std::string& name, int depth, std::vector<Window>& found) {
    Window root = 0, ignored = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, parent, &root, &ignored, &children, &count)) return;
    for (unsigned n = 0; n < count; ++n) {
        bool viewable = false;
        XClassHint hint{};
        // Windows without a class, as a manager's frames may be, fail here and are only searched
        // for children.
        if (XGetClassHint(dpy, children[n], &hint)) {
            XWindowAttributes attributes{};
            char* title = nullptr;
            XFetchName(dpy, children[n], &title);
            const bool named = hint.res_name == name || hint.res_class == name || (title != nullptr && title == name);
            if (title != nullptr) XFree(title);
            // Viewable means that the window and its ancestors are mapped. A window that vanished
            // meanwhile makes the call fail and is left out.
            viewable = named && XGetWindowAttributes(dpy, children[n], &attributes) && attributes.map_state == IsViewable;
            if (viewable) found.push_back(children[n]);
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        // The search does not go below a match, so inner windows of the same name are not listed
        // as well.
        if (!viewable && depth > 0) FindViewableByClass(dpy, children[n], name, depth - 1, found);
    }
    if (children != nullptr) XFree(children);
}

}  // namespace

Window TGrelin::FindWindow() const {
    const std::vector<Window> windows = FindWindows();
    return windows.empty() ? 0 : windows.front();
}

std::vector<Window> TGrelin::FindWindows() const {
    std::vector<Window> windows;
    // A depth of 2 covers three levels below the root, which reaches windows that a manager has
    // put inside frames. Siblings come from the server bottom first, so FindWindow returns the
    // lowest match among them.
    FindViewableByClass(Desktop.Dpy, DefaultRootWindow(Desktop.Dpy), WindowClass, 2, windows);
    return windows;
}

bool TGrelin::WaitForWindow(std::chrono::milliseconds timeout) {
    return WaitUntil(timeout, [this] { return FindWindow() != 0; });
}

void TGrelin::RequestClose() const { RequestClose(FindWindow()); }

void TGrelin::RequestClose(Window window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(Desktop.Dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(Desktop.Dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the message goes to the client that created the window. It is a
    // request: the program decides what to do, so callers wait for the exit separately.
    XSendEvent(Desktop.Dpy, event.xclient.window, False, NoEventMask, &event);
    XSync(Desktop.Dpy, False);
}

std::tuple<int, int, int, int> PlaceOf(const TVirtualDesktop& desktop, Window window) {
    XWindowAttributes attributes{};
    Window child = 0;
    int x = -1, y = -1;
    XGetWindowAttributes(desktop.Dpy, window, &attributes);
    // The position in the attributes is relative to the parent, which may be a manager's frame, so
    // the window's own corner is translated to root coordinates instead.
    XTranslateCoordinates(desktop.Dpy, window, DefaultRootWindow(desktop.Dpy), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}
