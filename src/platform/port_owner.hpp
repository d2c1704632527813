#pragma once
// Who holds a TCP port on this machine: whether it can be bound on 127.0.0.1 now, and which
// process listens on it.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// A TCP listener could be bound to 127.0.0.1 on the port just now (with SO_REUSEADDR, so
// connections still in TIME_WAIT do not count as a holder). Port 0 never counts as free.
bool loopback_port_bindable(std::uint16_t port);

struct PortListener {
  pid_t pid = 0;
  std::string program;  // the executable's file name, else the process's command name; may be empty
};

// The first process found with a socket that listens on the port (any local address,
// IPv4 or IPv6); nothing when no listening socket or no process holding it can be seen.
std::optional<PortListener> find_port_listener(std::uint16_t port);

// The inodes of the sockets listening on the port, IPv4 then IPv6.
std::vector<unsigned long> listening_socket_inodes(std::uint16_t port);

// Every process seen holding one of the sockets listening on the port. A socket of another
// user's process is listed in `inodes` while its holder stays unseen.
struct PortHolders {
  std::vector<unsigned long> inodes;
  std::vector<PortListener> processes;
};
PortHolders port_holders(std::uint16_t port);

// The parent of a running process; none once it is gone.
std::optional<pid_t> parent_process(pid_t pid);

// The inodes of the sockets that a /proc/net/tcp or /proc/net/tcp6 text lists as
// listening on the port, in table order.
std::vector<unsigned long> listening_inodes(std::string_view table, std::uint16_t port);

}  // namespace corvane
