#include "PrivateKeyring.h"

#include <gio/gio.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kStartBoundMs = 15000;
constexpr int kStopBoundMs = 5000;

// Starts a program with the given standard input and output pipe ends (-1 for none).
pid_t Spawn(std::initializer_list<const char*> arguments, int stdinFd, int stdoutFd, int closeFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (closeFd >= 0)
        posix_spawn_file_actions_addclose(&actions, closeFd);
    std::vector<char*> argv;
    for (const char* argument : arguments)
        argv.push_back(const_cast<char*>(argument));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

// Ends a child by its process id and reaps it, waiting at most the bound; then kills it.
void StopChild(pid_t& pid)
{
    if (pid <= 0)
        return;
    const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    kill(pid, SIGTERM);
    if (pidFd >= 0) {
        pollfd fd{pidFd, POLLIN, 0};
        if (poll(&fd, 1, kStopBoundMs) <= 0)
            kill(pid, SIGKILL);
        close(pidFd);
    }
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// Reads the first line the bus prints (its address), waiting at most the bound.
std::string ReadLine(int fd, int boundMs)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    char c;
    while (line.empty() || line.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd pfd{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0 || read(fd, &c, 1) != 1)
            return std::string();
        line += c;
    }
    line.pop_back();
    return line;
}

// True when the Secret Service runs and has a default collection.
bool DefaultCollectionReady(GDBusConnection* connection)
{
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                  "org.freedesktop.Secret.Service", "ReadAlias",
                                                  g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
    if (reply == nullptr)
        return false;
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    const bool ready = path != nullptr && std::string(path) != "/";
    g_variant_unref(reply);
    return ready;
}

gboolean OnDeadline(gpointer expired)
{
    *static_cast<bool*>(expired) = true;
    return G_SOURCE_REMOVE;
}

void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer) {}

// Waits for the keyring's name and default collection, woken by every signal on the bus.
bool WaitForDefaultCollection(const std::string& address, std::string& error)
{
    GError* gerror = nullptr;
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &gerror);
    bool ready = false;
    if (connection == nullptr) {
        error = std::string("cannot reach the private bus: ") + gerror->message;
        g_clear_error(&gerror);
    } else {
        const guint subscription = g_dbus_connection_signal_subscribe(connection, nullptr, nullptr, nullptr, nullptr,
                                                                      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnSignal,
                                                                      nullptr, nullptr);
        bool expired = false;
        GSource* deadline = g_timeout_source_new(kStartBoundMs);
        g_source_set_callback(deadline, OnDeadline, &expired, nullptr);
        g_source_attach(deadline, context);
        while (!(ready = DefaultCollectionReady(connection)) && !expired)
            g_main_context_iteration(context, TRUE);
        g_source_destroy(deadline);
        g_source_unref(deadline);
        g_dbus_connection_signal_unsubscribe(connection, subscription);
        if (!ready)
            error = "the Secret Service did not come up within the bound";
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return ready;
}

} // namespace

PrivateKeyring::~PrivateKeyring()
{
    Stop();
}

bool PrivateKeyring::Fail(const std::string& reason)
{
    m_error = reason;
    Stop();
    return false;
}

bool PrivateKeyring::Start(const std::filesystem::path& folder)
{
    const std::filesystem::path home = folder / "home";
    const std::filesystem::path runtime = folder / "run";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    const std::filesystem::path config = folder / "bus.conf";
    // No service folders: nothing is started on demand, only the keyring started here answers.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>session</type>\n"
                             "  <listen>unix:path=" << (runtime / "bus").string() << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                             "  </policy>\n</busconfig>\n";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    unsetenv("DISPLAY");

    int busOut[2];
    if (pipe(busOut) != 0)
        return Fail("no pipe");
    const std::string configArgument = "--config-file=" + config.string();
    m_busPid = Spawn({"dbus-daemon", configArgument.c_str(), "--nofork", "--print-address=1"}, -1, busOut[1], busOut[0]);
    close(busOut[1]);
    const std::string address = m_busPid > 0 ? ReadLine(busOut[0], kStartBoundMs) : std::string();
    close(busOut[0]);
    if (address.empty())
        return Fail("dbus-daemon did not start");
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    int keyringIn[2];
    if (pipe(keyringIn) != 0)
        return Fail("no pipe");
    m_keyringPid = Spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, keyringIn[0],
                         -1, keyringIn[1]);
    close(keyringIn[0]);
    std::signal(SIGPIPE, SIG_IGN); // a keyring that died early must fail the start, not the test binary
    // The test keyring's password; it protects nothing but this temporary folder.
    const char password[] = "test";
    const bool written = write(keyringIn[1], password, sizeof password - 1) == sizeof password - 1;
    close(keyringIn[1]);
    if (m_keyringPid <= 0 || !written)
        return Fail("gnome-keyring-daemon did not start");
    return WaitForDefaultCollection(address, m_error) || Fail(m_error);
}

void PrivateKeyring::Stop()
{
    StopChild(m_keyringPid);
    StopChild(m_busPid);
}
