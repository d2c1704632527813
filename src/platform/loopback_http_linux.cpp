// The loopback client's exchange over a non-blocking TCP socket, every wait bounded by
// the request's deadlines through poll.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/descriptor.hpp"
#include "platform/loopback_http.hpp"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

// Failed leaves errno as poll set it, and callers turn it into the error text.
enum class Wait { Ready, TimedOut, Failed };

// Waits until `fd` is ready for `events` or `deadline` passes.
Wait wait_for(int fd, short events, Deadline deadline) {
  for (;;) {
    // Without a deadline, poll gets -1 and waits for as long as it takes.
    int timeout_ms = -1;
    if (deadline) {
      const auto left = *deadline - Clock::now();
      if (left <= Clock::duration::zero()) return Wait::TimedOut;
      // Rounded up: a wait cut short by rounding would end a request before its time.
      timeout_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, timeout_ms);
    // poll also reports errors and hang-ups this way, so Ready does not mean success: the caller's
    // next socket call finds out.
    if (ready > 0) return Wait::Ready;
    if (ready == 0) continue;  // the deadline check above decides
    // After a signal the time left is worked out afresh from the fixed deadline, so interruptions
    // do not lengthen the wait.
    if (errno != EINTR) return Wait::Failed;
  }
}

// An absent deadline means no limit, so the other one decides; with both absent there is none.
Deadline earliest(Deadline a, Deadline b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

std::string milliseconds_text(std::chrono::milliseconds span) { return std::to_string(span.count()) + " ms"; }

}  // namespace

HttpOutcome loopback_http_request(const HttpRequest& request, const HttpPolicy& policy, const HttpHooks& hooks) {
  HttpOutcome outcome;
  // Used only before a socket exists, which is what lets `refused` promise that nothing was sent.
  const auto refuse = [&](const std::string& why) {
    outcome.refused = true;
    outcome.error = "refused a request to " + request.url + ": " + why;
    return outcome;
  };
  const auto target = parse_loopback_url(request.url);
  if (!target) return refuse(target.error());
  const auto text = loopback_request_text(request, *target);
  if (!text) return refuse(text.error());

  const auto start = Clock::now();
  const Deadline deadline = policy.timeout ? Deadline(start + *policy.timeout) : std::nullopt;
  // Both limits run from the same start, so the connection uses up part of the whole request's
  // time.
  const Deadline connect_deadline = earliest(
      deadline, policy.connect_timeout ? Deadline(start + *policy.connect_timeout) : std::nullopt);
  // Adds the error to whatever the reader has already stored: a time-out in the middle of a body
  // keeps the status and `answered`.
  const auto give_up = [&](std::string error, std::string detail) {
    outcome.error = std::move(error);
    outcome.error_detail = std::move(detail);
    return outcome;
  };
  // Reads policy.timeout without a test, so it may be called only when the overall deadline was
  // the one that passed.
  const auto timed_out = [&] {
    return give_up("the request timed out", "no complete reply within " + milliseconds_text(*policy.timeout));
  };
  const std::string connect_failure = "could not connect to 127.0.0.1 port " + std::to_string(target->port);

  // Non-blocking, so that connect, send and recv return at once and all waiting happens in
  // wait_for, under a deadline. SOCK_CLOEXEC keeps the socket out of programs the process starts.
  Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) return give_up("could not create a socket", std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(target->port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) {
      outcome.connection_refused = errno == ECONNREFUSED;
      return give_up(connect_failure, std::strerror(errno));
    }
    switch (wait_for(socket.get(), POLLOUT, connect_deadline)) {
      case Wait::Ready:
        break;
      case Wait::TimedOut:
        // Tells which limit ran out. With 5000 ms overall and 1000 ms to connect, the deadlines
        // differ and the connect limit is named; with 500 ms overall, the earlier deadline is the
        // request's own.
        if (connect_deadline == deadline) return timed_out();
        return give_up(connect_failure, "no connection within " + milliseconds_text(*policy.connect_timeout));
      case Wait::Failed:
        return give_up(connect_failure, std::strerror(errno));
    }
    // Writable only means that the attempt is over; SO_ERROR says how it ended, 0 being connected.
    // A failure of getsockopt itself is treated as a failed connection.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
      outcome.connection_refused = error == ECONNREFUSED;
      return give_up(connect_failure, std::strerror(error));
    }
  }

  for (std::size_t sent = 0; sent < text->size();) {
    // May take only part of the text, hence the running offset. Without MSG_NOSIGNAL, a peer that
    // has already closed would raise SIGPIPE, which by default ends the process.
    const ssize_t n = ::send(socket.get(), text->data() + sent, text->size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The connect limit no longer counts from here on; only the overall deadline does.
      const Wait waited = wait_for(socket.get(), POLLOUT, deadline);
      if (waited == Wait::TimedOut) return timed_out();
      if (waited == Wait::Failed) return give_up("could not send the request", std::strerror(errno));
      continue;
    }
    return give_up("could not send the request", std::strerror(errno));
  }

  HttpReplyReader reader(hooks, policy.max_body_bytes, outcome);
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
    if (n > 0) {
      // False ends the exchange without waiting for the peer to close, whether the reply is
      // complete, malformed or stopped by a hook.
      if (!reader.take(std::string_view(buffer, static_cast<std::size_t>(n)))) break;
      continue;
    }
    if (n == 0) {
      // A close can be the regular end of a body, so the reader judges it.
      reader.take_end();
      break;
    }
    // Reading is tried first, and the wait below happens only when the socket has nothing to give.
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return give_up("could not read the reply", std::strerror(errno));
    const Wait waited = wait_for(socket.get(), POLLIN, deadline);
    if (waited == Wait::TimedOut) return timed_out();
    if (waited == Wait::Failed) return give_up("could not read the reply", std::strerror(errno));
  }
  return outcome;
}

}  // namespace corvane
