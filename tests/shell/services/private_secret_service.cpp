/*
 * Sets up a throwaway session for a test program in a fresh temporary folder. The process
 * environment points HOME, the XDG folders and TMPDIR into that folder. A dbus-daemon is started
 * from a config template with its folder filled in, and when secrets are asked for, a
 * gnome-keyring-daemon is started and given a password on standard input. The constructor's steps
 * depend on each other: folders and environment come first, then the bus, whose printed address
 * feeds DBUS_SESSION_BUS_ADDRESS and the wait for the Secret Service name. The destructor stops
 * the keyring before the bus, then deletes the folder.
 */
#include "private_secret_service.hpp"

#include "shell/gtk/gerror_ptr.hpp"

#include <gio/gio.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

// posix_spawnp is handed this, so each child gets this process's environment as it stands at the
// moment of the spawn, including what environment_ has set by then.
extern char** environ;

namespace corvellan::testing {
namespace {

namespace stdfs = std::filesystem;

// Written to gnome-keyring-daemon's standard input; with --unlock the daemon makes and unlocks the
// login keyring with it.
constexpr std::string_view test_password = "corvellan-test-password";

// A bus without the system's service files, shared with the end-to-end harness.
const stdfs::path bus_config_template = stdfs::path(CORVELLAN_SOURCE_DIR) / "tests/support/bare_session_bus.conf";

// Both ends are close-on-exec, so a child keeps only the end that start dup2s onto its descriptor
// 0 or 1, because dup2 clears the flag on the copy. There is no destructor, so callers close both
// ends themselves.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
        read = ends[0];
        write = ends[1];
    }
};

// Starts `argv` with its standard input and output on the given descriptors (-1: /dev/null) and
// standard error in `log`.
pid_t start(const std::vector<std::string>& argv, int input, int output, const stdfs::path& log) {
    // The actions run in the child, in order, before exec; each of descriptors 0, 1 and 2 gets
    // exactly one action.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // With no output descriptor, standard output is appended to the same log as standard error.
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char*> args;
    // posix_spawnp wants non-const pointers; the strings stay alive because `argv` outlives the
    // call.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // The p variant searches PATH for args[0], so plain program names work.
    const int failed = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The actions are destroyed before this check, so nothing leaks on either path.
    if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

// The pid <= 0 guard matters because kill with -1 or 0 would signal every process or the whole
// group. The blocking waitpid reaps the child, and resetting to -1 makes a second call a no-op.
void stop(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

// Reads one byte at a time so nothing after the newline is consumed. It returns what it has on end
// of file or an error, so a writer that closes without writing yields an empty string. It blocks
// until a newline arrives or every write end is closed.
std::string first_line(int descriptor) {
    std::string line;
    char c = 0;
    while (::read(descriptor, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

// Waits until someone owns the Secret Service's name on the bus at `address`.
void wait_for_secret_service(const std::string& address) {
    // Polls NameHasOwner every 50 ms for up to 30 s, each call with a 5 s timeout. A failed call
    // (null answer) counts as not owned and is retried. The connection is closed and released
    // before any throw.
    GError* raw_error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw_error);
    // GErrorPtr takes ownership of the error, so it is freed on the throwing path too.
    if (shell::GErrorPtr error(raw_error); error)
        throw std::runtime_error("cannot reach the private bus: " + shell::error_message(error));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool owned = false;
    while (!owned && std::chrono::steady_clock::now() < deadline) {
        GVariant* answer =
            g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (answer) {
            gboolean has_owner = FALSE;
            g_variant_get(answer, "(b)", &has_owner);
            g_variant_unref(answer);
            owned = has_owner != FALSE;
        }
        if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (!owned) throw std::runtime_error("gnome-keyring did not take the Secret Service's name on the bus");
}

} // namespace

PrivateSecretService::PrivateSecretService(Secrets secrets) {
    // mkdtemp fills in the XXXXXX in place and creates the folder with mode 0700.
    std::string pattern = (stdfs::temp_directory_path() / "corvellan-keyring-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a private folder");
    // Resolved to an absolute path with links followed, so every path built from root_ and handed
    // to children is the same one the iterator in files_holding reports.
    root_ = stdfs::canonical(pattern);
    for (const char* folder : {"home", "data", "config", "cache", "run", "tmp", "logs"})
        stdfs::create_directories(root_ / folder);
    // create_directories follows the umask; the runtime folder is narrowed to owner-only access.
    stdfs::permissions(root_ / "run", stdfs::perms::owner_all);

    // With DISPLAY and WAYLAND_DISPLAY removed, programs started in this environment find no
    // display to connect to.
    environment_.set("HOME", (root_ / "home").string())
        .set("XDG_DATA_HOME", (root_ / "data").string())
        .set("XDG_CONFIG_HOME", (root_ / "config").string())
        .set("XDG_CACHE_HOME", (root_ / "cache").string())
        .set("XDG_RUNTIME_DIR", (root_ / "run").string())
        .set("TMPDIR", (root_ / "tmp").string())
        .unset("DISPLAY")
        .unset("WAYLAND_DISPLAY");

    // If the template cannot be opened, config is empty, the marker is not found and the
    // constructor throws.
    std::ifstream template_file(bus_config_template);
    std::string config{std::istreambuf_iterator<char>(template_file), std::istreambuf_iterator<char>()};
    constexpr std::string_view folder_mark = "@FOLDER@";
    // Only the first occurrence of the marker is replaced.
    const auto mark = config.find(folder_mark);
    if (mark == std::string::npos)
        throw std::runtime_error("no " + std::string(folder_mark) + " in " + bus_config_template.string());
    config.replace(mark, folder_mark.size(), (root_ / "run").string());
    // The temporary stream is flushed and closed at the end of this statement, before dbus-daemon
    // is started to read the file.
    std::ofstream(root_ / "bus.conf") << config;
    const Pipe address;
    // --nofork keeps the spawned pid as the daemon's own, so stop can signal it. --print-address=1
    // writes the address to descriptor 1, which is the pipe.
    bus_ = start({"dbus-daemon", "--config-file=" + (root_ / "bus.conf").string(), "--nofork", "--nopidfile",
                  "--print-address=1"},
                 -1, address.write, root_ / "logs/dbus.log");
    ::close(address.write);
    const std::string bus_address = first_line(address.read);
    ::close(address.read);
    // A throw from the constructor skips the destructor, so the bus is stopped here by hand.
    if (bus_address.empty()) {
        stop(bus_);
        throw std::runtime_error("dbus-daemon gave no address");
    }
    environment_.set("DBUS_SESSION_BUS_ADDRESS", bus_address);
    // Absent leaves a bare bus on which nobody owns the Secret Service name.
    if (secrets == Secrets::Absent) return;

    // The password comes on standard input; the login keyring is made with it and unlocked.
    const Pipe password;
    keyring_ = start({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, password.read, -1,
                     root_ / "logs/keyring.log");
    ::close(password.read);
    // A short or failed write counts as not sent. Closing the write end next gives the daemon end
    // of file after the password.
    const bool sent = ::write(password.write, test_password.data(), test_password.size()) ==
                      static_cast<ssize_t>(test_password.size());
    ::close(password.write);
    if (!sent) {
        stop(keyring_);
        stop(bus_);
        throw std::runtime_error("cannot hand gnome-keyring its password");
    }
    // Blocks until the keyring owns the name, or throws after 30 s.
    wait_for_secret_service(bus_address);
}

// The keyring stops while the bus still runs. remove_all reports through an error code, so the
// destructor never throws.
PrivateSecretService::~PrivateSecretService() {
    stop(keyring_);
    stop(bus_);
    std::error_code ignored;
    stdfs::remove_all(root_, ignored);
}

// Reads every regular file whole, in binary, and searches for the text. Symlinked folders are not
// entered. An empty `text` matches every file, because find of an empty string returns 0.
std::vector<stdfs::path> PrivateSecretService::files_holding(std::string_view text) const {
    std::vector<stdfs::path> found;
    for (const auto& entry : stdfs::recursive_directory_iterator(root_)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (content.find(text) != std::string::npos) found.push_back(entry.path());
    }
    return found;
}

} // namespace corvellan::testing
