#pragma once
// One small process per shell that ends the process groups of the shell's children once
// the shell is gone, however it ended. A child's parent-death signal reaches that child
// only, and nothing inside a process killed with SIGKILL can clean up, so without it a
// service's own children (a model server, an agent) would outlive a crashed shell.
//
// The sentinel is the small program corvane-sentry, installed beside the executable, and
// keeps nothing of the shell but its end of a socket pair, over which it learns which
// groups to watch. Where that program is missing, a fork of the shell takes its place.
// When the shell's end closes, or the shell is no longer its parent, it kills every group
// it still watches and exits. A process that left its group on purpose (setsid, setpgid)
// is not followed; neither is anything the shell starts in its own group, such as a
// replacement of itself.
namespace corvane {

// Starts the sentinel now. Called first thing in main, before any thread starts, so that
// a fork in the program's place is cheap and pins almost none of the shell's memory.
// `argv` (the program's own) is overwritten in a forked sentinel alone so that it is not
// taken for a second shell. Does nothing once the sentinel was started or tried.
void start_process_sentinel(int argc, char** argv);

// The descriptor a forked child hands to announce_process_group before it execs; starts
// the sentinel when nothing has yet. -1 when there is no sentinel.
int process_sentinel_channel();

// Tells the sentinel to watch `group`. Async-signal-safe: a forked child calls it for its
// own new group before exec, so the group is watched before the program can start any
// process of its own.
void announce_process_group(int channel, int group);

// For a group started without that announcement (its leader created elsewhere).
void watch_process_group(int group);

// Called before the group's leader is reaped: its id may then be given to a stranger.
void forget_process_group(int group);

}  // namespace corvane
