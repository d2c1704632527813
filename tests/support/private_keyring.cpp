/*
 * Starts a private D-Bus daemon and a keyring daemon in a temporary folder before the first test,
 * and offers helpers that run a tool or act on the keyring's items. Setup starts the bus, puts its
 * address into this process's environment, starts the keyring on that bus and polls until the
 * secrets name has an owner. The D-Bus helpers share one cached connection, which is made on first
 * use and so must come after the address is set. Failures travel as exceptions: setup turns them
 * into a fatal test failure, while the helpers let them reach the calling test.
 */
#include "support/private_keyring.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace corvane::testing {
namespace {

constexpr const char* kSecrets = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kKeyringPassword = "test";

void require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error(what);
}

struct Pipe {
  int read = -1;
  int write = -1;
};

// Both ends are close-on-exec, so a child keeps just the copies that dup2 places on 0, 1 and 2. A
// stray write end in another child would keep a reader from seeing end of file.
Pipe make_pipe() {
  int ends[2];
  require(::pipe2(ends, O_CLOEXEC) == 0, "pipe");
  return {ends[0], ends[1]};
}

// fork + exec with the given descriptors as standard input, output and error; -1 keeps
// /dev/null. `environment` entries replace the process's own. With `tied`, the child gets
// SIGTERM when this process dies without cleaning up.
pid_t start_process(const std::vector<std::string>& argv, int in, int out, int err, const Attributes& environment = {},
                    bool tied = false) {
  // The argument and environment arrays are built before the fork, because allocating in the child
  // of a multithreaded process can deadlock.
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    // The name is the text before the first '='. With HOME in `environment`, "HOME=/root" is
    // skipped here and the replacement is added below, so the child sees one HOME.
    if (!environment.contains(text.substr(0, text.find('=')))) entries.push_back(text);
  }
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken once `entries` is complete, since a later push_back could move the strings
  // and leave them dangling.
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> raw;
  for (auto& arg : args) raw.push_back(arg.data());
  raw.push_back(nullptr);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  require(null >= 0, "open /dev/null");
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  require(pid >= 0, "fork");
  if (pid == 0) {
    // Linux ties this signal to the thread that forked, so a tied child also gets it when that
    // thread ends.
    if (tied) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // The death signal covers just what happens after prctl. If the parent died between fork and
      // prctl, the child already has another parent, so it compares pids and exits.
      if (::getppid() != parent) ::_exit(127);
    }
    ::dup2(in >= 0 ? in : null, 0);
    ::dup2(out >= 0 ? out : null, 1);
    ::dup2(err >= 0 ? err : null, 2);
    ::execvpe(raw[0], raw.data(), envp.data());
    ::_exit(127);
  }
  ::close(null);
  // The caller must reap this pid. A program that cannot be executed is not reported here but
  // shows up as exit code 127.
  return pid;
}

// The guard matters because kill with -1 would signal every process the user may signal, and -1 is
// what an unstarted daemon's field holds. The wait has no time limit.
void stop_process(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Returns at end of file, which comes once every write end is closed, so a caller must close its
// own copy first. A read error other than an interruption ends the loop with the text so far.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

// GLib keeps the shared connection only while someone holds it: held here for good.
GDBusConnection* connected_bus = nullptr;

GDBusConnection* session_bus() {
  if (connected_bus != nullptr) return connected_bus;
  GError* error = nullptr;
  connected_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connected_bus == nullptr) {
    const std::string text = error->message;
    g_error_free(error);
    throw std::runtime_error("session bus: " + text);
  }
  return connected_bus;
}

// The connection if this process has made one.
GDBusConnection* shared_bus() { return connected_bus; }

// One method call; the reply, to be released with g_variant_unref.
GVariant* call(const char* path, const char* interface, const char* method, GVariant* args, const char* reply_type,
               const char* destination = kSecrets) {
  // `args` may be a fresh floating variant, which the call consumes. A reply of another type than
  // `reply_type`, or none within 10000 ms, becomes an exception that starts with the method name.
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(session_bus(), destination, path, interface, method, args,
                                                G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                                                &error);
  if (reply == nullptr) {
    const std::string text = error->message;
    g_error_free(error);
    throw std::runtime_error(std::string(method) + ": " + text);
  }
  return reply;
}

bool secrets_name_owned() {
  // The question goes to the bus itself, so a keyring that is still starting gives false rather
  // than an error.
  GVariant* reply = call("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         g_variant_new("(s)", kSecrets), "(b)", "org.freedesktop.DBus");
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

std::vector<std::string> item_paths(const Attributes& attributes) {
  GVariantBuilder dict;
  g_variant_builder_init(&dict, G_VARIANT_TYPE("a{ss}"));
  for (const auto& [name, value] : attributes) g_variant_builder_add(&dict, "{ss}", name.c_str(), value.c_str());
  GVariant* reply = call(kServicePath, kServiceInterface, "SearchItems", g_variant_new("(a{ss})", &dict), "(aoao)");
  std::vector<std::string> paths;
  GVariantIter* unlocked = nullptr;
  GVariantIter* locked = nullptr;
  g_variant_get(reply, "(aoao)", &unlocked, &locked);
  // "&o" lends a pointer into the reply, so each path is copied into `paths` before the reply is
  // released.
  for (GVariantIter* list : {unlocked, locked}) {
    const gchar* path = nullptr;
    while (g_variant_iter_next(list, "&o", &path)) paths.emplace_back(path);
    g_variant_iter_free(list);
  }
  g_variant_unref(reply);
  return paths;
}

std::string default_collection() {
  GVariant* reply = call(kServicePath, kServiceInterface, "ReadAlias", g_variant_new("(s)", "default"), "(o)");
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  std::string collection = path;
  g_variant_unref(reply);
  // The Secret Service answers "/" when no collection has the alias.
  require(collection != "/", "the keyring has no default collection");
  return collection;
}

class PrivateKeyring : public ::testing::Environment {
 public:
  // A keyring that cannot start fails the whole program rather than letting tests pass
  // without one.
  void SetUp() override {
    // A failure can come at any stage, so TearDown skips pids still at -1 and an empty folder
    // path. GoogleTest calls it again at the end, when nothing is left to stop.
    try {
      start();
    } catch (const std::exception& error) {
      TearDown();
      GTEST_FAIL() << "no private keyring: " << error.what();
    }
  }

  void TearDown() override {
    // GLib would end this process when its session bus goes away.
    if (GDBusConnection* bus = shared_bus()) g_dbus_connection_set_exit_on_close(bus, FALSE);
    // The keyring is a client of the bus, so it ends first. Both are reaped before their folder is
    // removed.
    stop_process(keyring_);
    stop_process(bus_);
    keyring_ = bus_ = -1;
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }

 private:
  void start() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-keyring-XXXXXX").string();
    require(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    root_ = pattern;
    const auto home = root_ / "home";
    const auto runtime = root_ / "runtime";
    std::filesystem::create_directories(home);
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);

    const auto config = root_ / "session-bus.conf";
    std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" << (runtime / "bus").string()
                          << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    Pipe address = make_pipe();
    // With --nofork the pid stays that of the daemon, so it can be stopped later. The address
    // arrives on the pipe as its standard output.
    bus_ = start_process({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"}, -1,
                         address.write, -1, {}, true);
    ::close(address.write);
    std::string line;
    char c = 0;
    while (::read(address.read, &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(address.read);
    // If the daemon exits early, the read meets end of file and the line stays empty.
    require(!line.empty(), "dbus-daemon printed no address");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);

    Pipe password = make_pipe();
    const int log = ::open((root_ / "keyring.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    keyring_ = start_process({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                             password.read, log, log,
                             {{"HOME", home.string()},
                              {"XDG_DATA_HOME", (home / ".local/share").string()},
                              {"XDG_CONFIG_HOME", (home / ".config").string()},
                              {"XDG_RUNTIME_DIR", runtime.string()}},
                             true);
    ::close(password.read);
    ::close(log);
    // The 4 is the length of "test" without its terminator and must change with the password, here
    // and in unlock_default_collection. Closing the pipe afterwards marks the end of the password.
    require(::write(password.write, kKeyringPassword, 4) == 4, "writing the keyring password");
    ::close(password.write);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!secrets_name_owned()) {
      int status = 0;
      // With WNOHANG, 0 means the daemon still runs. An early exit is thus reported at once
      // instead of after the 15 seconds.
      require(::waitpid(keyring_, &status, WNOHANG) == 0,
              "gnome-keyring-daemon ended before it owned " + std::string(kSecrets));
      require(std::chrono::steady_clock::now() < deadline, "gnome-keyring-daemon did not own " + std::string(kSecrets));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::filesystem::path root_;
  pid_t bus_ = -1;
  pid_t keyring_ = -1;
};

// Registration happens during static initialization, before main runs the tests. GoogleTest takes
// ownership of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new PrivateKeyring);

}  // namespace

ToolRun run_tool(const std::vector<std::string>& argv, const std::string& input) {
  Pipe in = make_pipe();
  Pipe out = make_pipe();
  const pid_t pid = start_process(argv, in.read, out.write, -1);
  ::close(in.read);
  ::close(out.write);
  // Small inputs only: written whole before the output is read.
  require(::write(in.write, input.data(), input.size()) == static_cast<ssize_t>(input.size()), "writing to " + argv[0]);
  ::close(in.write);
  ToolRun result;
  result.output = read_all(out.read);
  ::close(out.read);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Follows the shell's convention: an exit with 3 gives 3, and an end by SIGKILL (9) gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

int count_items(const Attributes& attributes) { return static_cast<int>(item_paths(attributes).size()); }

void remove_items(const Attributes& attributes) {
  // The paths are collected once before the first deletion. A call that fails throws and leaves
  // the remaining items in place.
  for (const auto& path : item_paths(attributes)) {
    g_variant_unref(call(path.c_str(), "org.freedesktop.Secret.Item", "Delete", nullptr, "(o)"));
  }
}

void lock_default_collection() {
  const std::string collection = default_collection();
  const gchar* paths[] = {collection.c_str()};
  g_variant_unref(
      call(kServicePath, kServiceInterface, "Lock", g_variant_new("(@ao)", g_variant_new_objv(paths, 1)), "(aoo)"));
}

void unlock_default_collection() {
  const std::string collection = default_collection();
  // The password must be sent inside a session. "plain" negotiates no encryption, so the password
  // bytes go as they are, with empty parameters.
  GVariant* opened = call(kServicePath, kServiceInterface, "OpenSession",
                          g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
  GVariant* output = nullptr;
  const gchar* session = nullptr;
  g_variant_get(opened, "(v&o)", &output, &session);
  // The path points into `opened`, so it is copied before the release. `output` is a reference of
  // its own and needs its own unref.
  const std::string session_path = session;
  g_variant_unref(output);
  g_variant_unref(opened);
  GVariant* no_parameters = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1);
  GVariant* password = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, kKeyringPassword, 4, 1);
  g_variant_unref(call(
      kServicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
      g_variant_new("(o(o@ay@ays))", collection.c_str(), session_path.c_str(), no_parameters, password, "text/plain"),
      "()"));
  g_variant_unref(call(session_path.c_str(), "org.freedesktop.Secret.Session", "Close", nullptr, "()"));
}

}  // namespace corvane::testing
