/*
 * Answers port questions from two sides: a trial bind on loopback, and a walk through /proc. The
 * walk joins two views of the same socket: the tcp tables give the inodes listening on a port, and
 * the descriptor links of each process show who holds those inodes. The inode is the only key
 * between them, so a process whose descriptors cannot be listed is passed over. No state is kept
 * between calls, and each answer is a snapshot that may be outdated on return.
 */
#include "platform/port_owner.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <system_error>

#include "platform/file_io.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kListenState = "0A";

// A file that cannot be read becomes empty text, so a missing tcp6 table adds no inodes instead of
// failing the lookup.
std::string read_whole(const fs::path& path) { return read_file(path).value_or(std::string()); }

// Splits at runs of blanks, so column padding yields no empty fields. The views point into `line`,
// whose text must outlive them.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    if (at > start) fields.push_back(line.substr(start, at - start));
  }
  return fields;
}

// The whole text must be digits of the base: from_chars stops at the first other character, so
// "12x" would pass as 12 without the check on `end`. This also sifts names such as "self" out of
// /proc.
template <typename T>
std::optional<T> parse_number(std::string_view text, int base) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The processes holding any of the socket inodes, each once, in /proc order; with
// `first_only` the search ends at the first one.
std::vector<pid_t> processes_holding(const std::vector<unsigned long>& inodes, bool first_only) {
  // Spelled the way descriptor links in /proc read, so a plain string comparison finds a holder:
  // inode 12345 becomes "socket:[12345]".
  std::vector<std::string> targets;
  for (auto inode : inodes) targets.push_back("socket:[" + std::to_string(inode) + "]");
  std::vector<pid_t> holders;
  std::error_code error;
  for (fs::directory_iterator process("/proc", error), end; !error && process != end; process.increment(error)) {
    const auto name = process->path().filename().string();
    auto pid = parse_number<pid_t>(name, 10);
    if (!pid) continue;
    // Ends the descriptor loop at the first match, so a process holding several of the sockets is
    // still listed once.
    bool holds = false;
    std::error_code fd_error;
    for (fs::directory_iterator fd(process->path() / "fd", fd_error); !holds && !fd_error && fd != end;
         fd.increment(fd_error)) {
      std::error_code link_error;
      const auto target = fs::read_symlink(fd->path(), link_error).string();
      // The descriptor may have been closed since the folder was listed; the others still count.
      if (link_error) continue;
      for (const auto& wanted : targets) holds = holds || target == wanted;
    }
    if (!holds) continue;
    holders.push_back(*pid);
    if (first_only) break;
  }
  return holders;
}

std::string program_name(pid_t pid) {
  const fs::path process = fs::path("/proc") / std::to_string(pid);
  std::error_code error;
  std::string exe = fs::read_symlink(process / "exe", error).filename().string();
  // An executable replaced on disk reads "name (deleted)".
  if (constexpr std::string_view deleted = " (deleted)"; exe.ends_with(deleted))
    exe.resize(exe.size() - deleted.size());
  if (!error && !exe.empty()) return exe;
  // The exe link of another user's process is often unreadable, while comm can still be read. The
  // kernel cuts comm to 15 characters, so a long name comes back shortened.
  std::string comm = read_whole(process / "comm");
  while (!comm.empty() && (comm.back() == '\n' || comm.back() == ' ')) comm.pop_back();
  return comm;
}

}  // namespace

bool loopback_port_bindable(std::uint16_t port) {
  if (port == 0) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // False does not prove that another process holds the port: failing to create a socket gives the
  // same answer.
  if (fd < 0) return false;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // With SO_REUSEADDR two sockets may both bind the port as long as neither listens, so the bind
  // alone does not settle it; listen does.
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return bound;
}

std::vector<unsigned long> listening_inodes(std::string_view table, std::uint16_t port) {
  std::vector<unsigned long> inodes;
  std::size_t at = 0;
  while (at < table.size()) {
    auto end = table.find('\n', at);
    if (end == std::string_view::npos) end = table.size();
    // The table's heading row needs no special case: its fourth field is "st", which is not the
    // listen state.
    const auto fields = fields_of(table.substr(at, end - at));
    at = end + 1;
    // sl, local address, remote address, state, queues, timer, retransmits, uid, timeout, inode
    if (fields.size() < 10 || fields[3] != kListenState) continue;
    // The port is the hexadecimal part after the last colon: "0100007F:1F90" gives 1F90, which is
    // 8080.
    const auto colon = fields[1].rfind(':');
    if (colon == std::string_view::npos) continue;
    const auto local_port = parse_number<unsigned>(fields[1].substr(colon + 1), 16);
    const auto inode = parse_number<unsigned long>(fields[9], 10);
    // A port that did not parse is an empty optional and equals no number, so such a row is
    // skipped.
    if (local_port == port && inode && *inode != 0) inodes.push_back(*inode);
  }
  return inodes;
}

std::vector<unsigned long> listening_socket_inodes(std::uint16_t port) {
  std::vector<unsigned long> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    for (auto inode : listening_inodes(read_whole(table), port)) inodes.push_back(inode);
  }
  return inodes;
}

std::optional<PortListener> find_port_listener(std::uint16_t port) {
  const auto inodes = listening_socket_inodes(port);
  if (inodes.empty()) return std::nullopt;
  const auto pids = processes_holding(inodes, true);
  if (pids.empty()) return std::nullopt;
  // The name is read after the search, so a process that ended in between is returned with an
  // empty program.
  return PortListener{pids.front(), program_name(pids.front())};
}

PortHolders port_holders(std::uint16_t port) {
  PortHolders holders;
  holders.inodes = listening_socket_inodes(port);
  // Without an inode nothing could match, so the walk through every process is spared.
  if (holders.inodes.empty()) return holders;
  for (const pid_t pid : processes_holding(holders.inodes, false))
    holders.processes.push_back({pid, program_name(pid)});
  return holders;
}

std::optional<pid_t> parent_process(pid_t pid) {
  const std::string stat = read_whole(fs::path("/proc") / std::to_string(pid) / "stat");
  // The parent follows the state, after the command name in parentheses (which may hold anything).
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // For "42 (a) b) S 7 ..." the text after the last parenthesis splits into "S" and "7", so the
  // parent is 7. Process 1 gives 0, not nothing.
  const auto fields = fields_of(std::string_view(stat).substr(close + 1));
  if (fields.size() < 2) return std::nullopt;
  return parse_number<pid_t>(fields[1], 10);
}

}  // namespace corvane
