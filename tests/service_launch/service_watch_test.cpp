// Whose listener answers on a service's port, judged with real processes and sockets.
#include "main/services/service_watch.hpp"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/loopback_listener.hpp"

namespace corvane {
namespace {

using Kind = PortCheck::Kind;

// The judging step takes plain data and a predicate, so a table can cover it without starting a
// process.
TEST(JudgePortHolders, OnlyAPortHeldByOursAloneIsOurs) {
  // Pids 100 and 101 stand for the child and its descendant; pid 7 in the table is the stranger.
  const auto ours = [](pid_t pid) { return pid == 100 || pid == 101; };
  struct Case {
    const char* what;
    PortHolders holders;
    Kind kind;
    std::string holder;
  };
  // The first list of a case holds the listening sockets, the second the processes seen holding
  // them. One stranger makes the port Foreign even when the child holds it too, and the text names
  // the stranger, not the child. Sockets with no visible holder are also Foreign, since nothing
  // shows that they are ours; no pid is given then.
  const std::vector<Case> cases = {
      {"no listening socket", {{}, {}}, Kind::NotListening, ""},
      {"the child and its descendant", {{11, 12}, {{100, "node"}, {101, "node"}}}, Kind::Ours, ""},
      {"a stranger beside the child", {{11, 12}, {{100, "node"}, {7, "nc"}}}, Kind::Foreign, "nc (pid 7)"},
      {"a stranger without a name", {{11}, {{7, ""}}}, Kind::Foreign, "another program (pid 7)"},
      {"a socket whose holder cannot be seen", {{11}, {}}, Kind::Foreign, "another program"},
  };
  for (const auto& c : cases) {
    const auto check = judge_port_holders(c.holders, ours);
    EXPECT_EQ(check.kind, c.kind) << c.what;
    EXPECT_EQ(check.holder, c.holder) << c.what;
  }
}

TEST(ServiceExit, ASignalReadsAsTheShellsExitCode) {
  EXPECT_EQ(describe_service_exit({1, std::nullopt}), "exit code 1");
  // A signal counts as 128 plus its number, so SIGKILL, which is 9, gives 137.
  EXPECT_EQ(describe_service_exit({std::nullopt, SIGKILL}), "exit code 137");
}

// A shell whose node child listens on a free port and prints it: the listener is the
// shell's descendant, not the shell itself.
struct ListeningTree {
  SpawnedChild child;
  std::uint16_t port = 0;
  ListeningTree() {
    auto command = make_child_command("/bin/sh");
    // The trailing "true" gives the shell something to do after node, so it stays alive as node's
    // parent instead of replacing itself with node.
    command.args = {"-c",
                    "node -e \"require('net').createServer().listen(0, '127.0.0.1', function () "
                    "{ console.log(this.address().port) })\"; true"};
    auto spawned = spawn_child(command);
    // A constructor cannot use the ASSERT macros, which return from the function; an exception
    // fails the test instead.
    if (!spawned) throw std::runtime_error(spawned.error());
    child = std::move(*spawned);
    // Node prints the port from its listen callback, so once the number is read the listener is
    // already accepting. An ended stream or a terminated child falls through to the throw below.
    while (auto event = child.events->next()) {
      if (event->kind == ChildEvent::Kind::Stdout) {
        port = static_cast<std::uint16_t>(std::stoi(event->bytes));
        return;
      }
      if (event->kind == ChildEvent::Kind::Terminated) break;
    }
    throw std::runtime_error("the listener did not start");
  }
  ~ListeningTree() { (void)child.process->kill(); }
};

std::string this_program() { return std::filesystem::read_symlink("/proc/self/exe").filename().string(); }

TEST(CheckPortOwner, TheChildsTreeIsTrustedAndAnyOtherHolderNamed) {
  ListeningTree tree;
  // The first check fills this list and the second is given it again.
  std::vector<unsigned long> trusted;
  EXPECT_EQ(check_port_owner(tree.port, tree.child.process->pid(), trusted).kind, Kind::Ours);
  EXPECT_FALSE(trusted.empty()) << "remembered, so the next check needs no process scan";
  EXPECT_EQ(check_port_owner(tree.port, tree.child.process->pid(), trusted).kind, Kind::Ours);

  // The same port judged for a child that is not the listener's ancestor.
  auto bystander_command = make_child_command("/bin/sleep");
  // It has to be a live process with its own pid for as long as checks are judged against it.
  bystander_command.args = {"30"};
  auto bystander = spawn_child(bystander_command);
  ASSERT_TRUE(bystander) << bystander.error();
  std::vector<unsigned long> none;
  const auto foreign = check_port_owner(tree.port, bystander->process->pid(), none);
  EXPECT_EQ(foreign.kind, Kind::Foreign);
  EXPECT_TRUE(foreign.holder.starts_with("node (pid ")) << foreign.holder;
  // A Foreign verdict must add nothing here, or a later check given the same list could take the
  // stranger for ours.
  EXPECT_TRUE(none.empty());

  // A port this test holds itself, judged for the child: named with this program and pid.
  corvane::testing::LoopbackListener own;
  // This test process started the bystander, so it is an ancestor. Ownership runs down from the
  // child to its descendants, never up.
  const auto held = check_port_owner(own.port, bystander->process->pid(), none);
  EXPECT_EQ(held.kind, Kind::Foreign);
  EXPECT_EQ(held.holder, this_program() + " (pid " + std::to_string(::getpid()) + ")");
  (void)bystander->process->kill();

  // A port nobody listens on any more.
  const std::uint16_t closed = own.port;
  own.close();
  // The tree's child still listens on its own port, so the answer concerns the port asked about,
  // not whether the child listens somewhere.
  EXPECT_EQ(check_port_owner(closed, tree.child.process->pid(), none).kind, Kind::NotListening);
}

TEST(ServiceWatch, AnEndAfterReadyIsReportedOnceWithTheServicesNameAndCode) {
  ServiceWatch watch;
  auto command = make_child_command("/bin/sh");
  command.args = {"-c", "exit 3"};
  auto runner = spawn_child(command);
  ASSERT_TRUE(runner) << runner.error();
  watch.add({"runner", std::nullopt, runner->process, {}});
  // Nothing has called report_ready yet, so the end yields no text here and is left to
  // startup_problem below.
  EXPECT_EQ(watch.service_ended("runner", {3, std::nullopt}), std::nullopt) << "before Ready the start-up reports it";

  // Reading until the stream ends waits for the shell to exit; asked earlier, startup_problem
  // could still find it running.
  while (runner->events->next()) {
  }
  const auto problem = watch.startup_problem();
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->text, "The Corvane runner stopped during start-up (exit code 3)");
  bool emitted = false;
  // A returned problem means the callback was not run, so Ready cannot be announced for a set of
  // services that has already lost one.
  EXPECT_TRUE(watch.report_ready([&] { emitted = true; })) << "no Ready over an ended service";
  EXPECT_FALSE(emitted);

  ServiceWatch after_ready;
  after_ready.add({"ui-server", std::nullopt, nullptr, {}});
  after_ready.add({"controller", std::nullopt, nullptr, {}});
  EXPECT_FALSE(after_ready.report_ready([&] { emitted = true; }));
  EXPECT_TRUE(emitted);
  // The message uses the service's display wording, not the name "ui-server" it was added under.
  EXPECT_EQ(after_ready.service_ended("ui-server", {std::nullopt, SIGKILL}),
            "The Corvane workflow service stopped unexpectedly (exit code 137). Restart Corvane to continue.");
  // A second end of the same service gives no second text, and neither does a name that was never
  // added.
  EXPECT_EQ(after_ready.service_ended("ui-server", {std::nullopt, SIGKILL}), std::nullopt);
  EXPECT_EQ(after_ready.service_ended("unknown", {0, std::nullopt}), std::nullopt);
  after_ready.stop_reporting();  // a relaunch ends them on purpose
  // The controller's end has not been reported before, so the silence comes from stop_reporting
  // and not from the once-only rule.
  EXPECT_EQ(after_ready.service_ended("controller", {std::nullopt, SIGKILL}), std::nullopt);
}

}  // namespace
}  // namespace corvane
