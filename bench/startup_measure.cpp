// Measures the start of Corvellan beside a minimal WebKitGTK program of our own (startup_reference),
// with its web-process sandbox on and off. All of them start on one private X server and one private
// session bus, each run in a fresh home folder, the order rotating from round to round so that no
// program always comes first after another's exit. Per run:
//   - exec -> load-finished: the time at which the program reports its page's load as finished on
//     standard error (Corvellan's shell logs it at debug level);
//   - exec -> content: the first frame in which the window shows what the page's script made (the
//     cyan of Corvellan's header logo, also in the reference serving that page, or the reference's
//     cyan bar), read back from the X server;
//   - memory once the page is shown and has settled: the sum of the resident sizes of the whole
//     process tree (every descendant, the sandbox's helpers included) and the distinct physical
//     pages behind it, each shared page counted once.
// Prints every run, then the medians and Corvellan's ratios to each reference.
//
//   startup_measure <corvellan> <startup_reference> [rounds] [settle-ms] [page folder]
//
// Given the built page's folder, the reference also serves Corvellan's own page, under Corvellan's
// policy and with the fewest answers that bring it to its main layout: the difference between that
// and Corvellan is what the shell adds to the engine.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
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
#include <unordered_set>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Spawned {
    pid_t pid = -1;
    int stderr_fd = -1;
};

// Starts `argv` in a process group of its own with the environment plus `extra`; its standard error
// comes back through a pipe when `capture_stderr`, its standard output goes to `stdout_fd` or nowhere.
Spawned spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra, int stdout_fd = -1,
              bool capture_stderr = false) {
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

    int error_pipe[2] = {-1, -1};
    if (capture_stderr && pipe2(error_pipe, O_CLOEXEC) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (capture_stderr)
        posix_spawn_file_actions_adddup2(&actions, error_pipe[1], STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    Spawned spawned;
    const int rc = posix_spawnp(&spawned.pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0].c_str(), std::strerror(rc));
        std::exit(1);
    }
    if (capture_stderr) {
        close(error_pipe[1]);
        spawned.stderr_fd = error_pipe[0];
    }
    return spawned;
}

// Reads one line written by a helper at start (its display number, its bus address).
std::string first_line(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    close(fd);
    return line;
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

// Adds the frame numbers of the resident pages of `pid` to `frames`. Reading them takes the
// privilege to see physical frames (root); without it every number reads as 0.
void add_resident_frames(pid_t pid, std::unordered_set<std::uint64_t>& frames) {
    const std::string base = "/proc/" + std::to_string(pid);
    const int pagemap = open((base + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    if (pagemap < 0) return;
    const long page_size = sysconf(_SC_PAGESIZE);
    std::ifstream smaps(base + "/smaps");
    std::uintptr_t start = 0, end = 0;
    std::vector<std::uint64_t> entries;
    for (std::string line; std::getline(smaps, line);) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
            line.find('-') != std::string::npos && line.find(':') > line.find(' ')) {
            std::sscanf(line.c_str(), "%lx-%lx", &start, &end);
            continue;
        }
        // Only ranges with resident pages are worth reading: the engine reserves gigabytes it never
        // touches.
        if (!line.starts_with("Rss:") || std::atol(line.c_str() + 4) == 0) continue;
        constexpr std::size_t batch = 65536;
        for (std::uintptr_t page = start / page_size; page < end / page_size; page += batch) {
            const std::size_t count = std::min<std::size_t>(batch, end / page_size - page);
            entries.resize(count);
            const ssize_t got = pread(pagemap, entries.data(), count * sizeof(std::uint64_t),
                                      static_cast<off_t>(page * sizeof(std::uint64_t)));
            if (got <= 0) break;
            for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof(std::uint64_t); ++i) {
                const std::uint64_t entry = entries[i];
                if (entry & (1ULL << 63)) frames.insert(entry & ((1ULL << 55) - 1));
            }
        }
    }
    close(pagemap);
}

struct Memory {
    double rss_mb = 0;
    double distinct_mb = 0;
    int processes = 0;
};

Memory measure_memory(pid_t root) {
    Memory memory;
    long rss_kb = 0;
    std::unordered_set<std::uint64_t> frames;
    for (const pid_t pid : process_tree(root)) {
        rss_kb += kilobytes("/proc/" + std::to_string(pid) + "/status", "VmRSS");
        add_resident_frames(pid, frames);
        ++memory.processes;
    }
    memory.rss_mb = static_cast<double>(rss_kb) / 1024.0;
    memory.distinct_mb = static_cast<double>(frames.size()) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
    return memory;
}

std::optional<Window> find_window(Display* display, const std::string& title) {
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(display, children[i], &name) && name && title == name &&
            XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            attributes.width > 100) {
            found = children[i];
        }
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
}

// Whether the window's top left shows the page's script-made mark: the cyan of Corvellan's logo
// (a gradient from #22d3ee to #0ea5e9) or of the reference's bar. The background glows of the page
// mix that cyan at a fifth with the background and never come near it.
bool shows_content(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    const int width = std::min(attributes.width, 480), height = std::min(attributes.height, 120);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return false;
    int cyan = 0;
    for (int y = 0; y < height; y += 2) {
        for (int x = 0; x < width; x += 2) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const int r = static_cast<int>((pixel >> 16) & 0xff), g = static_cast<int>((pixel >> 8) & 0xff),
                      b = static_cast<int>(pixel & 0xff);
            if (r < 0x40 && g > 0x90 && g < 0xe8 && b > 0xd0) ++cyan;
        }
    }
    XDestroyImage(image);
    return cyan > 100;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Program {
    std::string name;
    std::vector<std::string> argv;
    std::string title;
    // The text of the standard-error line that says the load has finished.
    std::string loaded_line;
    std::map<std::string, std::string> environment;
    std::vector<double> content_ms, loaded_ms, rss_mb, distinct_mb;
    int runs = 0;
};

Program program(std::string name, std::vector<std::string> argv, std::string title, std::string loaded_line,
                std::map<std::string, std::string> environment = {}) {
    Program made;
    made.name = std::move(name);
    made.argv = std::move(argv);
    made.title = std::move(title);
    made.loaded_line = std::move(loaded_line);
    made.environment = std::move(environment);
    return made;
}

struct Session {
    std::string display_name;
    std::string bus_address;
    Display* display = nullptr;
    int settle_ms = 2000;
};

// Waits until every process of a finished run has gone, so that the next run starts on an idle
// machine rather than beside the last one's exit.
void wait_until_gone(const std::vector<pid_t>& pids) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (const pid_t pid : pids) {
        while (kill(pid, 0) == 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void measure_once(Program& program, const Session& session, int round) {
    char pattern[] = "/tmp/corvellan-bench-XXXXXX";
    const fs::path home = mkdtemp(pattern);
    std::map<std::string, std::string> environment = program.environment;
    environment.insert({{"DISPLAY", session.display_name},
                        {"DBUS_SESSION_BUS_ADDRESS", session.bus_address},
                        {"GDK_BACKEND", "x11"},
                        {"NO_AT_BRIDGE", "1"},
                        {"HOME", home.string()},
                        {"XDG_DATA_HOME", (home / "data").string()},
                        {"XDG_CONFIG_HOME", (home / "config").string()},
                        {"XDG_CACHE_HOME", (home / "cache").string()}});
    const auto start = Clock::now();
    const Spawned child = spawn(program.argv, environment, -1, true);

    std::atomic<double> loaded{-1};
    std::thread reader([&] {
        std::string line;
        char buffer[4096];
        for (ssize_t got; (got = read(child.stderr_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t i = 0; i < got; ++i) {
                if (buffer[i] != '\n') {
                    line.push_back(buffer[i]);
                    continue;
                }
                if (loaded < 0 && line.find(program.loaded_line) != std::string::npos)
                    loaded = milliseconds_since(start);
                line.clear();
            }
        }
    });

    std::optional<double> content;
    std::optional<Window> window;
    const auto deadline = start + std::chrono::seconds(60);
    while (!content && Clock::now() < deadline) {
        if (!window) window = find_window(session.display, program.title);
        if (window && shows_content(session.display, *window))
            content = milliseconds_since(start);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    while (loaded < 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::optional<Memory> memory;
    if (content && loaded >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(session.settle_ms));
        memory = measure_memory(child.pid);
    }

    const std::vector<pid_t> tree = process_tree(child.pid);
    kill(-child.pid, SIGTERM);
    waitpid(child.pid, nullptr, 0);
    for (const pid_t pid : tree) kill(pid, SIGKILL);
    kill(-child.pid, SIGKILL);
    reader.join();
    close(child.stderr_fd);
    wait_until_gone(tree);
    fs::remove_all(home);

    if (!memory) {
        std::printf("round %d %-28s never showed its page\n", round + 1, program.name.c_str());
        return;
    }
    ++program.runs;
    program.content_ms.push_back(*content);
    program.loaded_ms.push_back(loaded);
    program.rss_mb.push_back(memory->rss_mb);
    program.distinct_mb.push_back(memory->distinct_mb);
    std::printf("round %d %-28s load-finished %5.0f ms, content %5.0f ms, %2d processes, RSS %5.1f MiB, "
                "distinct %5.1f MiB\n",
                round + 1, program.name.c_str(), loaded.load(), *content, memory->processes, memory->rss_mb,
                memory->distinct_mb);
    std::fflush(stdout);
}

std::string ratio(const std::vector<double>& ours, const std::vector<double>& theirs) {
    const double divisor = median(theirs);
    if (ours.empty() || divisor == 0) return "  -  ";
    char text[16];
    std::snprintf(text, sizeof text, "%5.2f", median(ours) / divisor);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <corvellan> <startup_reference> [rounds] [settle-ms] [page folder]\n", argv[0]);
        return 2;
    }
    const std::string corvellan = fs::absolute(argv[1]).string();
    const std::string reference = fs::absolute(argv[2]).string();
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 9;
    Session session;
    session.settle_ms = argc > 4 ? std::atoi(argv[4]) : 2000;

    std::vector<Program> programs;
    programs.push_back(program("corvellan", {corvellan}, "Corvellan",
                               "page loaded:", {{"CORVELLAN_LOG", "corvellan_lib::shell=debug"}}));
    programs.push_back(program("reference, sandbox on", {reference}, "Startup reference", "load-finished"));
    programs.push_back(
        program("reference, sandbox off", {reference, "--no-sandbox"}, "Startup reference", "load-finished"));
    if (argc > 5) {
        programs.push_back(program("reference, Corvellan's page", {reference, "--page", fs::absolute(argv[5]).string()},
                                   "Startup reference", "load-finished"));
    }

    int display_pipe[2], bus_pipe[2];
    if (pipe2(display_pipe, O_CLOEXEC) != 0 || pipe2(bus_pipe, O_CLOEXEC) != 0) return 1;
    const Spawned xvfb =
        spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, {}, display_pipe[1]);
    close(display_pipe[1]);
    session.display_name = ":" + first_line(display_pipe[0]);
    const Spawned bus = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, bus_pipe[1]);
    close(bus_pipe[1]);
    session.bus_address = first_line(bus_pipe[0]);
    auto stop_helpers = [&] {
        for (const pid_t pid : {bus.pid, xvfb.pid}) {
            kill(-pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    };
    session.display = XOpenDisplay(session.display_name.c_str());
    // Windows come and go while they are looked at; a request about one that is gone is no
    // failure of the measurement.
    XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
    if (!session.display || session.bus_address.empty()) {
        std::fprintf(stderr, "cannot start the private display or session bus\n");
        stop_helpers();
        return 1;
    }

    // The engine's compositing (on by default) renders the page's blurred layers with GL; on a
    // machine without a GPU that is software GL, whose cost shows in the content mark. Exported
    // WEBKIT_DISABLE_COMPOSITING_MODE=1 reaches every program alike.
    const char* compositing_off = std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    std::printf("compositing: %s\n", compositing_off && *compositing_off ? "off" : "on (the engine's default)");
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < programs.size(); ++i)
            measure_once(programs[(i + static_cast<std::size_t>(round)) % programs.size()], session, round);
    }
    XCloseDisplay(session.display);
    stop_helpers();

    std::printf("\nmedians of %d rounds             load-finished  content      RSS   distinct (MiB)\n", rounds);
    for (const Program& program : programs) {
        std::printf("%-32s %8.0f ms %8.0f ms %8.1f %8.1f   (%zu runs)\n", program.name.c_str(),
                    median(program.loaded_ms), median(program.content_ms), median(program.rss_mb),
                    median(program.distinct_mb), static_cast<std::size_t>(program.runs));
    }
    const Program& ours = programs[0];
    for (std::size_t i = 1; i < programs.size(); ++i) {
        const Program& theirs = programs[i];
        std::printf("corvellan / %-27s  load-finished %s  content %s  RSS %s  distinct %s\n", theirs.name.c_str(),
                    ratio(ours.loaded_ms, theirs.loaded_ms).c_str(), ratio(ours.content_ms, theirs.content_ms).c_str(),
                    ratio(ours.rss_mb, theirs.rss_mb).c_str(), ratio(ours.distinct_mb, theirs.distinct_mb).c_str());
    }
    for (const Program& program : programs) {
        if (program.runs != rounds) return 1;
    }
    return 0;
}
