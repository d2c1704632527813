/*
 * Starts real programs through spawn_child and start_child and observes them from outside: by the
 * events they deliver, by /proc and by their process groups. Most of the early tests build a
 * ChildCommand, start it, drain its events and compare the output and the way it ended. The later
 * ones cover lifetime: what a kill, a released handle or a killed parent does to the processes
 * below. Process state changes asynchronously, so these poll with eventually, and several kill a
 * leftover process themselves before they report the failure.
 */
#include "platform/child_process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "service_launch/process_probe.hpp"
#include "support/process_tree.hpp"

namespace corvane {
namespace {

using testing::children_of;
using testing::command_name;
using testing::descriptors_of;
using testing::drain;
using testing::eventually;
using testing::joined;
using testing::process_ended;
using testing::process_exists;

// The script is a single argument to sh -c, so a word appended to args afterwards becomes $0
// inside it; the detached test passes its file path that way.
ChildCommand shell(const std::string& script) {
  auto command = make_child_command("/bin/sh");
  command.args = {"-c", script};
  return command;
}

// Turns a failed start into an exception carrying the error text, so tests that expect success
// need no check of their own. The caller owns the returned process handle and event stream.
SpawnedChild start(const ChildCommand& command) {
  auto spawned = spawn_child(command);
  if (!spawned) throw std::runtime_error(spawned.error());
  return std::move(*spawned);
}

// The reference points into the vector passed in. Given a temporary, as in last_event(drain(...)),
// it is valid only until the end of that full expression. An empty list throws instead of reaching
// back(), which would be undefined.
const ChildEvent& last_event(const std::vector<ChildEvent>& events) {
  if (events.empty()) throw std::runtime_error("no events");
  return events.back();
}

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and the final
    // name is read back from that same buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-child-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // Comes before remove_all, while the folder is still there.
    corvane::testing::end_processes_of_folder(path_);
    std::filesystem::remove_all(path_);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(ChildProcess, DeliversLinesOfBothStreamsAndHowTheChildEnded) {
  // Each row sets exactly one of exit_code and signal: a normal end has a code and no signal, a
  // killed child has a signal and no code.
  struct Case {
    const char* script;
    std::vector<std::string> stdout_pieces;
    std::vector<std::string> stderr_pieces;
    std::optional<int> exit_code;
    std::optional<int> signal;
  };
  // Output is cut after each newline and the newline is kept. In the first row "two\r\n" keeps its
  // carriage return too, and "last", which has no newline, still arrives as a piece of its own.
  const std::vector<Case> cases = {
      {"printf 'one\\ntwo\\r\\nlast'", {"one\n", "two\r\n", "last"}, {}, 0, std::nullopt},
      {"printf 'oops\\n' >&2; exit 3", {}, {"oops\n"}, 3, std::nullopt},
      {"printf 'partial'; kill -9 $$", {"partial"}, {}, std::nullopt, SIGKILL},
      {"exit 0", {}, {}, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto child = start(shell(c.script));
    const auto events = drain(*child.events);
    std::vector<std::string> out, err;
    for (const auto& event : events) {
      if (event.kind == ChildEvent::Kind::Stdout) out.push_back(event.bytes);
      if (event.kind == ChildEvent::Kind::Stderr) err.push_back(event.bytes);
    }
    EXPECT_EQ(out, c.stdout_pieces);
    EXPECT_EQ(err, c.stderr_pieces);
    // The end has to be the last event, after all the output; the two checks below read their
    // values from it.
    ASSERT_EQ(last_event(events).kind, ChildEvent::Kind::Terminated);
    EXPECT_EQ(last_event(events).exit_code, c.exit_code);
    EXPECT_EQ(last_event(events).signal, c.signal);
  }
}

TEST(ChildProcess, DrainsStderrFloodWhileStdoutWaits) {
  // Two mebibytes on stderr before a single stdout line: reading one pipe after the other
  // would leave the child blocked on a full stderr pipe forever.
  auto child = start(
      shell("head -c 2097152 /dev/zero | tr '\\0' 'e' >&2; echo done; head -c 1048576 /dev/zero | tr '\\0' 'o'"));
  const auto events = drain(*child.events);
  // The floods contain no newline, so the bytes are compared joined together, however they were
  // cut into pieces.
  const std::string out = joined(events, ChildEvent::Kind::Stdout);
  EXPECT_EQ(joined(events, ChildEvent::Kind::Stderr), std::string(2097152, 'e'));
  EXPECT_EQ(out, "done\n" + std::string(1048576, 'o'));
  EXPECT_EQ(last_event(events).exit_code, 0);
}

TEST(ChildProcess, RunsInTheGivenFolderWithExactlyTheGivenEnvironment) {
  TempDir dir;
  // Filled in by hand instead of by make_child_command, so the environment holds nothing but the
  // two entries below.
  ChildCommand command;
  command.program = "/usr/bin/env";
  command.working_folder = dir.path();
  command.environment = {{"ONLY_THIS", "1"}, {"AND_THIS", "two words"}};
  auto child = start(command);
  // env prints what it was given, so comparing the whole output also catches an extra variable or
  // a changed order.
  EXPECT_EQ(joined(drain(*child.events), ChildEvent::Kind::Stdout), "ONLY_THIS=1\nAND_THIS=two words\n");

  auto pwd = make_child_command("pwd");  // a bare name is found through PATH
  pwd.working_folder = dir.path();
  auto in_folder = start(pwd);
  EXPECT_EQ(joined(drain(*in_folder.events), ChildEvent::Kind::Stdout), dir.path().string() + "\n");
}

TEST(ChildProcess, EnvironmentStartsAsTheShellsAndSetReplacesInPlace) {
  ::setenv("CORVANE_CHILD_TEST_INHERITED", "from the shell", 1);
  auto command = make_child_command("/bin/sh");
  command.set_env("CORVANE_CHILD_TEST_INHERITED", "replaced");
  command.set_env("CORVANE_CHILD_TEST_ADDED", "added");
  ::unsetenv("CORVANE_CHILD_TEST_INHERITED");
  // A single entry under this name shows that set_env overwrote the inherited value. With two
  // entries it would be up to the started program which one it sees.
  int seen = 0;
  for (const auto& [name, value] : command.environment) seen += name == "CORVANE_CHILD_TEST_INHERITED";
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(command.environment.back().first, "CORVANE_CHILD_TEST_ADDED");
  command.args = {"-c", "echo \"$CORVANE_CHILD_TEST_INHERITED/$CORVANE_CHILD_TEST_ADDED\""};
  auto child = start(command);
  EXPECT_EQ(joined(drain(*child.events), ChildEvent::Kind::Stdout), "replaced/added\n");
}

TEST(ChildProcess, StartFailuresNameTheProgramAndTheCause) {
  TempDir dir;
  // The stream creates the file without an execute bit, so the start fails on permission before
  // the content matters.
  const auto not_executable = dir.path() / "plain.txt";
  std::ofstream(not_executable) << "not a program\n";
  struct Case {
    ChildCommand command;
    std::string error;
  };
  ChildCommand missing;
  missing.program = (dir.path() / "missing").string();
  ChildCommand unknown_name;
  unknown_name.program = "corvane-no-such-program";
  ChildCommand plain;
  plain.program = not_executable.string();
  // The program itself exists here, so the failure comes from the folder, and the message has to
  // say so ahead of the system's cause.
  ChildCommand bad_folder;
  bad_folder.program = "/bin/true";
  bad_folder.working_folder = dir.path() / "absent";
  const std::vector<Case> cases = {
      {missing, "could not run " + missing.program + ": No such file or directory"},
      {unknown_name, "could not run corvane-no-such-program: No such file or directory"},
      {plain, "could not run " + plain.program + ": Permission denied"},
      {bad_folder, "could not run /bin/true: could not enter the working folder " + (dir.path() / "absent").string() +
                       ": No such file or directory"},
  };
  for (const auto& c : cases) {
    auto spawned = spawn_child(c.command);
    ASSERT_FALSE(spawned) << c.command.program;
    EXPECT_EQ(spawned.error(), c.error);
  }
}

TEST(ChildProcess, InheritsNoDescriptorOfTheShell) {
  TempDir dir;
  const auto probe = dir.path() / "leak-probe";
  // Opened without close-on-exec on purpose: the facility must close them anyway.
  const int file = ::open(probe.c_str(), O_CREAT | O_WRONLY, 0600);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ASSERT_GE(file, 0);
  // The link text of a pipe has the form pipe:[number] and is the same for both ends. It
  // identifies this pipe in the child's listing whatever descriptor number it might have there.
  const std::string pipe_target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(pipe_fds[0]));

  auto child = start(shell("for f in /proc/$$/fd/*; do echo \"${f##*/} $(readlink $f)\"; done"));
  const std::string listing = joined(drain(*child.events), ChildEvent::Kind::Stdout);
  ::close(file);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);

  std::set<std::string> numbers;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    // A line such as "0 /dev/null" splits at its first space into the number 0 and the target
    // /dev/null.
    const auto space = line.find(' ');
    const std::string number = line.substr(0, space);
    const std::string target = line.substr(space + 1);
    numbers.insert(number);
    EXPECT_NE(target, probe.string()) << listing;
    EXPECT_NE(target, pipe_target) << listing;
    if (number == "0") {
      EXPECT_EQ(target, "/dev/null");
    }
    if (number == "1" || number == "2") {
      EXPECT_TRUE(target.starts_with("pipe:")) << target;
    }
  }
  // The checks in the loop would all pass on an empty listing, so the three standard descriptors
  // are required here. Other numbers are accepted as long as they lead to neither the probe file
  // nor the pipe.
  EXPECT_TRUE(numbers.contains("0") && numbers.contains("1") && numbers.contains("2")) << listing;
}

TEST(ChildProcess, ADetachedStartIsNobodysChildInASessionOfItsOwn) {
  TempDir dir;
  const auto probe = dir.path() / "leak-probe";
  const int file = ::open(probe.c_str(), O_CREAT | O_WRONLY, 0600);  // no close-on-exec on purpose
  ASSERT_GE(file, 0);
  const auto pid_file = dir.path() / "pid";
  // $0 is the pid file appended below. The pid is written under a temporary name and then renamed,
  // so the file is complete as soon as it exists. exec keeps the pid, so the number written is
  // also that of sleep.
  auto command = shell("echo $$ > \"$0.tmp\" && mv \"$0.tmp\" \"$0\" && exec sleep 1000");
  command.args.push_back(pid_file.string());
  command.stdio = ChildStdio::Null;
  command.detached = true;
  auto started = start_child(command);
  ::close(file);
  ASSERT_TRUE(started) << started.error();
  // A detached start reports no usable pid; the test learns it from the file instead.
  EXPECT_EQ(started->pid, -1);

  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(pid_file); }));
  std::ifstream pid_text(pid_file);
  pid_t pid = 0;
  ASSERT_TRUE(pid_text >> pid);
  ASSERT_TRUE(eventually([&] { return command_name(pid) == "sleep"; }));
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The second field of stat is the program name in parentheses, which may itself contain spaces
  // or parentheses. Reading therefore starts after the last closing one, plus a space, where
  // state, parent, group and session follow.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string state;
  pid_t parent = 0, group = 0, session = 0;
  ASSERT_TRUE(fields >> state >> parent >> group >> session) << text;
  EXPECT_NE(parent, ::getpid()) << "still the shell's child";
  // The session of the first child, which ended: the program leads neither it nor its group.
  EXPECT_NE(session, ::getsid(0));
  EXPECT_EQ(group, session);
  // A process that does not lead its session cannot gain a controlling terminal just by opening
  // one.
  EXPECT_NE(session, pid);
  // The program's name changes before its exec has closed the shell's own close-on-exec
  // descriptors: the table is read again until the exec is through.
  const std::map<int, std::string> only_null{{0, "/dev/null"}, {1, "/dev/null"}, {2, "/dev/null"}};
  // Kept outside the lambda so that the comparison after the wait can show the last table read if
  // the wait gives up.
  std::map<int, std::string> descriptors;
  EXPECT_TRUE(eventually([&] {
    descriptors = descriptors_of(pid);
    return descriptors == only_null;
  }));
  EXPECT_EQ(descriptors, only_null);
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(eventually([&] { return process_ended(pid); }));

  // A failure two children down still reaches the caller.
  ChildCommand missing = make_child_command((dir.path() / "missing").string());
  missing.detached = true;
  auto refused = start_child(missing);
  ASSERT_FALSE(refused);
  // start_child returns the bare cause, without the "could not run" prefix that spawn_child's
  // errors carry.
  EXPECT_EQ(refused.error(), "No such file or directory");
}

TEST(ChildProcess, KillReachesTheWholeProcessGroup) {
  // The shell prints the pid of its background sleep and then waits, so both processes are alive
  // when the kill comes.
  auto child = start(shell("sleep 1000 & echo $!; wait"));
  auto first = child.events->next();
  ASSERT_TRUE(first && first->kind == ChildEvent::Kind::Stdout);
  const pid_t grandchild = std::stoi(first->bytes);
  EXPECT_EQ(::getpgid(child.process->pid()), child.process->pid());
  EXPECT_EQ(::getpgid(grandchild), child.process->pid());
  // If the child shared the test's own group, the kill below would end the test as well.
  EXPECT_NE(::getpgid(0), child.process->pid());

  ASSERT_TRUE(child.process->kill());
  const auto rest = drain(*child.events);
  EXPECT_EQ(last_event(rest).signal, SIGKILL);
  EXPECT_FALSE(last_event(rest).exit_code);
  EXPECT_TRUE(eventually([&] { return process_ended(grandchild); }));
  EXPECT_TRUE(child.process->kill()) << "a second kill is harmless";
}

TEST(ChildProcess, StreamEndsWithTheChildEvenWhileADescendantHoldsThePipes) {
  // The background sleeper keeps both pipes open long after its parent has ended.
  auto child = start(shell("sleep 1000 & echo $!; echo bye >&2; exit 7"));
  // This has to return although the pipes are still open; reading until end of file would last as
  // long as the sleeper does.
  const auto events = drain(*child.events);
  const pid_t descendant = std::stoi(joined(events, ChildEvent::Kind::Stdout));
  EXPECT_EQ(joined(events, ChildEvent::Kind::Stderr), "bye\n");
  EXPECT_EQ(last_event(events).exit_code, 7);
  EXPECT_FALSE(process_ended(descendant));
  // While the handle is held, the ended leader is not reaped. Its pid, which is also the group's
  // id, therefore cannot pass to another process, and the signal still reaches the right group.
  EXPECT_TRUE(child.process->kill()) << "the ended leader still pins its group";
  EXPECT_TRUE(eventually([&] { return process_ended(descendant); }));
}

TEST(ChildProcess, AnEndedChildIsReapedWhicheverSideLetsGoLast) {
  // Handle released after the end, and before it.
  for (const bool release_first : {false, true}) {
    SCOPED_TRACE(release_first ? "handle released first" : "handle released last");
    // The short sleep keeps the child running while its handle is released; in the other case the
    // child ends on its own and the handle goes last.
    auto child = start(shell(release_first ? "read line < /dev/null; sleep 0.3" : "exit 0"));
    const pid_t pid = child.process->pid();
    if (release_first) {
      child.process.reset();
      // The event stream must still reach its end after the handle is gone.
      drain(*child.events);
    } else {
      drain(*child.events);
      EXPECT_TRUE(child.process->has_exited());
      EXPECT_TRUE(child.process->kill());  // ended, still pinned: nothing to signal
      child.process.reset();
    }
    // An ended child that nobody has waited for keeps its entry in the process table, so the check
    // is that the pid is gone, not merely that the process has ended.
    EXPECT_TRUE(eventually([&] { return !process_exists(pid); })) << "left as a zombie";
  }
}

TEST(ChildProcess, ChildrenDoNotOutliveAKilledParent) {
  // The helper starts a sleeper from a thread that ends before it prints the pid.
  auto helper = start(shell(std::string("exec '") + CHILD_PROCESS_PARENT_HELPER + "' /bin/sleep 1000"));
  auto line = helper.events->next();
  ASSERT_TRUE(line && line->kind == ChildEvent::Kind::Stdout) << (line ? line->bytes : "no output");
  const pid_t sleeper = std::stoi(line->bytes);
  // Linux sends a parent-death signal when the creating thread ends, even if its process lives on,
  // so the sleeper must be seen running here before the helper is killed.
  EXPECT_FALSE(process_ended(sleeper)) << "the child died with the thread that started it";

  // The shell replaced itself with the helper through exec, so this handle refers to the helper
  // directly.
  ASSERT_TRUE(helper.process->kill());  // the helper alone: the sleeper has a group of its own
  const auto rest = drain(*helper.events);
  EXPECT_EQ(last_event(rest).signal, SIGKILL);
  const bool ended = eventually([&] { return process_ended(sleeper); });
  // Keeps a failing run from leaving the sleeper behind; the result was taken before, so this
  // cannot hide the failure.
  if (!ended) ::kill(sleeper, SIGKILL);
  EXPECT_TRUE(ended) << "the child outlived its killed parent";
}

TEST(ChildProcess, StartsMadeTogetherOnTheLauncherThreadOutliveTheThreadThatAsked) {
  std::vector<SpawnedChild> children;
  // Linux limits a thread name to 16 bytes, the closing zero included.
  char runs_on[16] = {};
  std::thread asker([&] {
    // The work fills children and runs_on by reference from another thread. They can be read after
    // the join because the call returns only when the work is done.
    run_on_launcher_thread([&] {
      ::pthread_getname_np(::pthread_self(), runs_on, sizeof runs_on);
      for (int i = 0; i < 2; ++i) children.push_back(start(shell("exec sleep 1000")));
    });
  });
  asker.join();
  EXPECT_STREQ(runs_on, "child-launcher");
  ASSERT_EQ(children.size(), 2u);
  for (auto& child : children) {
    EXPECT_FALSE(process_ended(child.process->pid())) << "the child died with the thread that asked";
    EXPECT_TRUE(child.process->kill());
  }
  // What the work throws comes back to the caller.
  EXPECT_THROW(run_on_launcher_thread([] { throw std::runtime_error("work failed"); }), std::runtime_error);
}

TEST(ChildProcess, NothingOfAKilledParentsTreeOutlivesItButItsReplacement) {
  // The sentinel is the program installed beside the parent, else a fork of the parent.
  for (const bool beside_its_sentinel : {true, false}) {
    SCOPED_TRACE(beside_its_sentinel ? "installed beside corvane-sentry" : "installed alone");
    TempDir installed;
    const auto parent = installed.path() / "parent";
    // The parent runs from a copy in a folder of its own, so the test decides whether a sentinel
    // program lies beside it.
    std::filesystem::copy_file(CHILD_PROCESS_PARENT_HELPER, parent);
    const auto sentinel_program = installed.path() / "corvane-sentry";
    if (beside_its_sentinel) std::filesystem::copy_file(CORVANE_SENTRY_PROGRAM, sentinel_program);

    // The parent's child starts a grandchild in its group; the parent also starts a
    // replacement of itself the way a relaunch does, which must stay.
    ChildCommand command;
    command.program = parent.string();
    command.args = {"--with-replacement", "/bin/sh", "-c", "sleep 1000 & echo $!; wait"};
    auto helper = start(command);
    const pid_t helper_pid = helper.process->pid();
    std::vector<pid_t> announced;
    std::string replacement_line;
    // The replacement's line may come before or between the two bare pids, but not after them,
    // since the loop stops at the second one. Of those two, the child's pid comes first and the
    // grandchild's second.
    while (announced.size() < 2) {
      auto line = helper.events->next();
      ASSERT_TRUE(line && line->kind == ChildEvent::Kind::Stdout) << (line ? line->bytes : "no output");
      if (line->bytes.starts_with("replacement ")) {
        replacement_line = line->bytes;
      } else {
        announced.push_back(std::stoi(line->bytes));
      }
    }
    ASSERT_FALSE(replacement_line.empty());
    // The prefix with its space is 12 characters long, so "replacement 4321" gives 4321.
    const pid_t replacement = std::stoi(replacement_line.substr(12));
    const pid_t child = announced[0];
    const pid_t grandchild = announced[1];
    EXPECT_EQ(::getpgid(grandchild), child);

    std::vector<pid_t> sentinels;
    // The sentinel's pid is not among the lines read, so it is found as the helper's one direct
    // child that is neither the started child nor the replacement.
    for (const pid_t pid : children_of(helper_pid)) {
      if (pid != child && pid != replacement) sentinels.push_back(pid);
    }
    ASSERT_EQ(sentinels.size(), 1u) << "one sentinel per parent";
    const pid_t sentinel = sentinels[0];
    EXPECT_EQ(command_name(sentinel), "corvane-sentry") << "not to be taken for a second program";
    // The command name is the same in both cases; the exe link shows which file is really running.
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(sentinel) + "/exe"),
              beside_its_sentinel ? sentinel_program : parent);
    // None of the parent's descriptors (here the pipes this test reads) stays open in it.
    const auto descriptors = descriptors_of(sentinel);
    // The three standard descriptors and one socket make four. The count is asserted first because
    // at() throws for a number that is absent.
    ASSERT_EQ(descriptors.size(), 4u);
    for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(descriptors.at(fd), "/dev/null") << fd;
    EXPECT_TRUE(descriptors.at(3).starts_with("socket:")) << descriptors.at(3);

    // The helper alone, as kill -9 would: its group holds the sentinel and the replacement.
    ASSERT_EQ(::kill(helper_pid, SIGKILL), 0);
    EXPECT_EQ(last_event(drain(*helper.events)).signal, SIGKILL);
    for (const pid_t pid : {child, grandchild, sentinel}) {
      const bool ended = eventually([&] { return process_ended(pid); });
      if (!ended) ::kill(pid, SIGKILL);
      EXPECT_TRUE(ended) << "process " << pid << " outlived its killed parent";
    }
    // Checked once the other three have ended, so the clean-up that ended them has already passed
    // the replacement by.
    EXPECT_FALSE(process_ended(replacement)) << "the replacement was killed";
    ::kill(replacement, SIGKILL);
    EXPECT_TRUE(eventually([&] { return process_ended(replacement); }));
  }
}

TEST(ChildProcess, ReleasingAnEndedChildEndsWhatIsLeftOfItsGroup) {
  // The leader is gone and the sleeper does not hold the pipes: nothing else would end it.
  auto child = start(shell("sleep 1000 >/dev/null 2>&1 & echo $!"));
  const auto events = drain(*child.events);
  const pid_t descendant = std::stoi(joined(events, ChildEvent::Kind::Stdout));
  EXPECT_EQ(last_event(events).exit_code, 0);
  // Shows that the leader's end alone leaves the sleeper running, so its end after the reset below
  // comes from releasing the handle; kill is not called on the handle here.
  EXPECT_FALSE(process_ended(descendant));
  child.process.reset();
  const bool ended = eventually([&] { return process_ended(descendant); });
  if (!ended) ::kill(descendant, SIGKILL);
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace corvane
