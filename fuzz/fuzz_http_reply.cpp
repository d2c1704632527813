// The loopback client's reply reader against any bytes a local peer may send: it never
// fails on them, never collects more than its limit, and reads the same whatever pieces
// the bytes arrive in.
#include "platform/loopback_http.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

corvane::HttpOutcome read(std::string_view reply, std::size_t piece, std::size_t limit) {
  corvane::HttpOutcome outcome;
  corvane::HttpReplyReader reader({}, limit, outcome);
  bool wants_more = true;
  for (std::size_t at = 0; wants_more && at < reply.size(); at += piece)
    wants_more = reader.take(reply.substr(at, piece));
  if (wants_more) reader.take_end();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte chooses the pieces' size, the second the body limit.
  const std::size_t piece = 1 + data[0] % 17;
  const std::size_t limit = data[1] % 64;
  const std::string_view reply(reinterpret_cast<const char*>(data + 2), size - 2);
  const auto whole = read(reply, reply.size() + 1, limit);
  const auto pieces = read(reply, piece, limit);
  if (limit != 0 && whole.body.size() > limit) std::abort();
  if (whole.completed && !whole.error.empty()) std::abort();
  if (whole.completed != pieces.completed || whole.status != pieces.status || whole.body != pieces.body ||
      whole.error != pieces.error || whole.error_detail != pieces.error_detail || whole.answered != pieces.answered)
    std::abort();
  return 0;
}
