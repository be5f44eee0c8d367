// Measures the start of the real program on a private X server: the time from exec to the first
// frame that shows the page (the page's title drawn in its accent colour), and the memory of the
// program with its web-view helper processes once the page is shown. Prints every run and the
// median.
//
//   startup_measure <corvellan executable> [runs] [settle-ms]
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra, int stdout_fd) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string text = *e;
        const std::string name = text.substr(0, text.find('='));
        if (!extra.contains(name) && name != "WAYLAND_DISPLAY" && name != "CORVELLAN_LOG") env.push_back(text);
    }
    for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
    std::vector<char*> envp, args;
    for (auto& text : env) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (auto& arg : argv_copy) args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0].c_str(), std::strerror(rc));
        std::exit(1);
    }
    return pid;
}

void stop(pid_t pid) {
    kill(-pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    kill(-pid, SIGKILL);
}

// The process and everything started below it.
std::vector<pid_t> process_tree(pid_t root) {
    std::map<pid_t, pid_t> parent;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            // The command may hold spaces and parentheses: the fields follow the last ')'.
            std::istringstream rest(line.substr(line.rfind(')') + 2));
            char state;
            pid_t ppid;
            rest >> state >> ppid;
            parent[pid] = ppid;
        }
        closedir(proc);
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const auto& [pid, ppid] : parent) {
            if (ppid == tree[i]) tree.push_back(pid);
        }
    }
    return tree;
}

// Kilobytes of a "Name:   123 kB" line of a /proc file.
long kilobytes(const std::string& file, const std::string& name) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(name + ":")) return std::atol(line.c_str() + name.size() + 1);
    }
    return 0;
}

struct Memory {
    long rss_kb = 0;
    long pss_kb = 0;
    int processes = 0;
};

Memory measure_memory(pid_t root) {
    Memory memory;
    for (const pid_t pid : process_tree(root)) {
        const std::string base = "/proc/" + std::to_string(pid);
        memory.rss_kb += kilobytes(base + "/status", "VmRSS");
        memory.pss_kb += kilobytes(base + "/smaps_rollup", "Pss");
        ++memory.processes;
    }
    return memory;
}

std::optional<Window> find_main_window(Display* display) {
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(display, children[i], &name) && name && std::strcmp(name, "Corvellan") == 0 &&
            XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            attributes.width > 100) {
            found = children[i];
        }
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
}

// Whether the middle of the window shows the page's title in its accent colour.
bool shows_page(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    const int width = std::min(attributes.width, 640), height = std::min(attributes.height, 240);
    XImage* image = XGetImage(display, window, (attributes.width - width) / 2, (attributes.height - height) / 2,
                              static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return false;
    int accent = 0;
    for (int y = 0; y < height; y += 2) {
        for (int x = 0; x < width; x += 2) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const int r = static_cast<int>((pixel >> 16) & 0xff), g = static_cast<int>((pixel >> 8) & 0xff),
                      b = static_cast<int>(pixel & 0xff);
            if (std::abs(r - 0x7c) < 24 && std::abs(g - 0x5c) < 24 && std::abs(b - 0xff) < 24) ++accent;
        }
    }
    XDestroyImage(image);
    return accent > 100;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corvellan executable> [runs] [settle-ms]\n", argv[0]);
        return 2;
    }
    const std::string program = fs::absolute(argv[1]).string();
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    const int settle_ms = argc > 3 ? std::atoi(argv[3]) : 2000;

    int display_pipe[2];
    if (pipe2(display_pipe, O_CLOEXEC) != 0) return 1;
    const pid_t xvfb =
        spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, {}, display_pipe[1]);
    close(display_pipe[1]);
    std::string number;
    char c;
    while (read(display_pipe[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(display_pipe[0]);
    const std::string display_name = ":" + number;
    Display* display = XOpenDisplay(display_name.c_str());
    // Windows come and go while they are looked at (the program's own start-up windows, the
    // previous run's); a request about one that is gone is no failure of the measurement.
    XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
    if (!display) {
        std::fprintf(stderr, "cannot open the private display %s\n", display_name.c_str());
        stop(xvfb);
        return 1;
    }

    std::vector<double> paint_ms, rss_mb, pss_mb;
    for (int run = 0; run < runs; ++run) {
        char pattern[] = "/tmp/corvellan-bench-XXXXXX";
        const fs::path home = mkdtemp(pattern);
        const auto start = Clock::now();
        const pid_t pid = spawn({program},
                                {{"DISPLAY", display_name},
                                 {"GDK_BACKEND", "x11"},
                                 {"NO_AT_BRIDGE", "1"},
                                 {"HOME", home.string()},
                                 {"XDG_DATA_HOME", (home / "data").string()},
                                 {"XDG_CONFIG_HOME", (home / "config").string()},
                                 {"XDG_CACHE_HOME", (home / "cache").string()}},
                                -1);
        std::optional<double> painted;
        const auto deadline = start + std::chrono::seconds(60);
        std::optional<Window> window;
        while (!painted && Clock::now() < deadline) {
            if (!window) window = find_main_window(display);
            if (window && shows_page(display, *window))
                painted = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!painted) {
            std::fprintf(stderr, "run %d: the page never showed\n", run + 1);
            stop(pid);
            fs::remove_all(home);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
        const Memory memory = measure_memory(pid);
        stop(pid);
        fs::remove_all(home);
        paint_ms.push_back(*painted);
        rss_mb.push_back(memory.rss_kb / 1024.0);
        pss_mb.push_back(memory.pss_kb / 1024.0);
        std::printf("run %d: first paint %.0f ms, %d processes, RSS %.1f MiB, PSS %.1f MiB\n", run + 1, *painted,
                    memory.processes, memory.rss_kb / 1024.0, memory.pss_kb / 1024.0);
        std::fflush(stdout);
    }
    XCloseDisplay(display);
    stop(xvfb);
    if (paint_ms.empty()) return 1;
    std::printf("median of %zu runs: first paint %.0f ms, RSS %.1f MiB, PSS %.1f MiB\n", paint_ms.size(),
                median(paint_ms), median(rss_mb), median(pss_mb));
    return 0;
}
