/*
 * Turns a URL and a request into the bytes to send, and parses the reply out of whatever pieces
 * the connection delivers. It does no input or output itself: the caller passes received bytes to
 * take() until that returns false, or calls take_end() when the peer closes. Inside the reader, a
 * stage says what the front of the buffer should be, and each step consumes some of it, moves to
 * another stage or ends the reply. Results and errors go straight into the caller's outcome, which
 * must therefore outlive the reader.
 */
#include "platform/loopback_http.hpp"

#include <algorithm>
#include <limits>

#include "platform/http_text.hpp"

namespace corvane {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits only, and no more than a 64-bit count holds.
std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!is_digit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With 1844674407370955161 read so far, a next digit of
    // 5 gives exactly the 64-bit maximum and passes, while a 6 lowers the bound to
    // 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::uint64_t> parse_chunk_size(std::string_view line) {
  // Anything after a semicolon is a chunk extension, which is dropped: "1a;x=y" is read as 1a, or
  // 26.
  line = trim_header_space(line.substr(0, line.find(';')));
  // Sixteen hexadecimal digits would overflow the count a chunk may have left.
  if (line.empty() || line.size() > 15) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : line) {
    int digit;
    if (is_digit(c)) digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return value;
}

}  // namespace

Result<LoopbackTarget> parse_loopback_url(std::string_view url) {
  constexpr std::string_view kOrigin = "http://127.0.0.1";
  std::string_view rest = url;
  // The character after the origin must end the host, otherwise a longer host name that merely
  // starts with these characters would be accepted.
  const bool loopback_origin = rest.starts_with(kOrigin) &&
                               (rest.size() == kOrigin.size() ||
                                std::string_view(":/?#").find(rest[kOrigin.size()]) != std::string_view::npos);
  if (!loopback_origin) return fail("only http://127.0.0.1 is reached");
  rest.remove_prefix(kOrigin.size());

  LoopbackTarget target;
  if (rest.starts_with(':')) {
    rest.remove_prefix(1);
    const std::size_t digits = std::find_if_not(rest.begin(), rest.end(), is_digit) - rest.begin();
    const auto port = parse_decimal(rest.substr(0, digits));
    // A colon with no digits after it fails here too, because parse_decimal refuses empty text.
    if (!port || *port == 0 || *port > 65535) return fail("not a valid URL");
    target.port = static_cast<std::uint16_t>(*port);
    rest.remove_prefix(digits);
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#')
      return fail("not a valid URL");
  }
  rest = rest.substr(0, rest.find('#'));  // a fragment never goes to the server
  // The request line needs a path that starts with a slash: "?q=1" becomes "/?q=1", and nothing at
  // all becomes "/".
  target.path = rest.empty() || rest.front() == '?' ? "/" + std::string(rest) : std::string(rest);
  for (const char c : target.path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f) return fail("not a valid URL");
  }
  return target;
}

Result<std::string> loopback_request_text(const HttpRequest& request, const LoopbackTarget& target) {
  if (request.method != "GET" && request.method != "POST") return fail("the method " + request.method + " is not sent");
  std::string text = request.method + " " + target.path +
                     " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(target.port) + "\r\n";
  for (const auto& header : request.headers) {
    if (header.find_first_of("\r\n") != std::string::npos) return fail("a header holds a line break");
    const auto colon = header.find(':');
    // A colon in first place would mean a header without a name.
    if (colon == std::string::npos || colon == 0) return fail("a header is not \"Name: value\"");
    if (trim_header_space(std::string_view(header).substr(colon + 1)).empty()) continue;
    text += header;
    text += "\r\n";
  }
  // A POST without a body still announces a length of 0, so the server does not have to guess
  // whether one follows.
  if (request.body || request.method == "POST")
    text += "Content-Length: " + std::to_string(request.body ? request.body->size() : 0) + "\r\n";
  text += "Connection: close\r\n\r\n";
  if (request.body) text += *request.body;
  return text;
}

// One piece may hold the rest of the head, several chunks and the end, so steps run until one
// returns false. That means either that more bytes are needed or that the reply is over; the stage
// tells which, and decides the return value.
bool HttpReplyReader::take(std::string_view bytes) {
  if (stage_ == Stage::Finished) return false;
  buffer_.append(bytes);
  while (stage_ != Stage::Finished) {
    const bool went_on = stage_ == Stage::Head ? read_head_line() : read_body();
    if (!went_on) break;
  }
  return stage_ != Stage::Finished;
}

// What a close means depends on the stage: it is the proper end of a body with neither length nor
// chunks, and a failure wherever more was due.
void HttpReplyReader::take_end() {
  switch (stage_) {
    case Stage::Finished:
      return;
    case Stage::Head:
      // No byte at all has arrived, which is reported differently from a head that broke off.
      if (head_bytes_ == 0 && buffer_.empty()) finish_with("the server closed the connection without a reply");
      else finish_with("the connection closed before the reply ended", "in the middle of its head");
      return;
    case Stage::FixedBody:
      finish_with(
          "the connection closed before the reply ended",
          std::to_string(body_bytes_) + " of " + std::to_string(*content_length_) + " bytes of its body arrived");
      return;
    case Stage::BodyToEnd:
      complete();
      return;
    default:
      finish_with("the connection closed before the reply ended", "in the middle of its chunked body");
      return;
  }
}

std::size_t HttpReplyReader::raw_line_length() const {
  const auto end = buffer_.find('\n');
  return end == std::string::npos ? buffer_.size() : end;
}

std::optional<std::string> HttpReplyReader::take_line() {
  const auto end = buffer_.find('\n');
  if (end == std::string::npos) return std::nullopt;
  std::string line = buffer_.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  buffer_.erase(0, end + 1);
  return line;
}

bool HttpReplyReader::read_head_line() {
  const std::size_t before = buffer_.size();
  auto line = take_line();
  if (!line) {
    // The unfinished line counts as well, so a line that never ends cannot make the buffer grow
    // without bound.
    if (head_bytes_ + buffer_.size() > kMaxHeadBytes) return malformed("its head is larger than 64 KiB");
    return false;
  }
  // The drop in buffer size is the line's full length, its line end included.
  head_bytes_ += before - buffer_.size();
  if (head_bytes_ > kMaxHeadBytes) return malformed("its head is larger than 64 KiB");

  if (!status_seen_) {
    // "HTTP/1.x NNN reason"
    const std::string_view text(*line);
    // The length test comes first because the fixed positions after it rely on it. "HTTP/1.1 200"
    // is exactly 12 characters, so the reason may be missing, but whatever follows the code must
    // begin with a space.
    if (text.size() < 12 || !text.starts_with("HTTP/1.") || !is_digit(text[7]) || text[8] != ' ' ||
        !is_digit(text[9]) || !is_digit(text[10]) || !is_digit(text[11]) || (text.size() > 12 && text[12] != ' '))
      return malformed("its status line is not HTTP/1.x");
    status_ = (text[9] - '0') * 100 + (text[10] - '0') * 10 + (text[11] - '0');
    status_seen_ = true;
    return true;
  }
  if (line->empty()) return end_head_block();
  if (line->front() == ' ' || line->front() == '\t') return true;  // a folded line adds to a header not read here
  const auto colon = line->find(':');
  if (colon == std::string::npos) return malformed("a line of its head is no header");
  const std::string name = ascii_lower(std::string_view(*line).substr(0, colon));
  const std::string_view value = trim_header_space(std::string_view(*line).substr(colon + 1));
  if (name == "content-length") {
    const auto length = parse_decimal(value);
    // A repeated header with the same number is accepted; two different numbers would leave the
    // end of the body in doubt.
    if (!length || (content_length_ && *content_length_ != *length))
      return malformed("its Content-Length is not one number");
    content_length_ = length;
    content_length_text_ = std::string(value);
  } else if (name == "transfer-encoding") {
    if (ascii_lower(value) != "chunked") return malformed("it uses a transfer coding other than chunked");
    chunked_ = true;
  }
  return true;
}

// Runs at the blank line after a head and chooses how the body will be delimited, or that there is
// none.
bool HttpReplyReader::end_head_block() {
  if (status_ >= 100 && status_ < 200) {
    // An interim answer: the real one follows.
    status_seen_ = false;
    chunked_ = false;
    content_length_.reset();
    content_length_text_.reset();
    return true;
  }
  outcome_.answered = true;
  outcome_.status = status_;
  if (hooks_.on_head && !hooks_.on_head(HttpAnswerHead{status_, content_length_text_})) {
    outcome_.stopped_by_hook = true;
    return finish_with("the reply was stopped once its head had arrived");
  }
  // These two statuses carry no body even when a Content-Length is present; waiting for one would
  // end in a time-out or a false failure.
  if (status_ == 204 || status_ == 304) {
    return complete();
  }
  // Chunked coding takes precedence when both headers are present, as HTTP/1.1 lays down.
  if (chunked_) {
    stage_ = Stage::ChunkSize;
  } else if (content_length_) {
    remaining_ = *content_length_;
    stage_ = Stage::FixedBody;
  } else {
    stage_ = Stage::BodyToEnd;
  }
  return true;
}

bool HttpReplyReader::read_body() {
  switch (stage_) {
    case Stage::FixedBody:
    case Stage::ChunkData: {
      // Tested before the buffer is, so that a body of length 0 completes at once instead of
      // waiting for bytes that never come.
      if (remaining_ == 0) {
        if (stage_ == Stage::FixedBody) {
          return complete();
        }
        stage_ = Stage::ChunkDataEnd;
        return true;
      }
      if (buffer_.empty()) return false;
      // Bytes past the body or chunk stay in the buffer; after a chunk they are its line end and
      // the next size line.
      const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, buffer_.size()));
      const std::string piece = buffer_.substr(0, size);
      buffer_.erase(0, size);
      remaining_ -= size;
      return deliver(piece);
    }
    case Stage::ChunkSize: {
      // A size line is a few digits; a peer sending more is not speaking HTTP. Measured
      // on the raw bytes, so a line too long is found the same however it arrives.
      if (raw_line_length() > 1024) return malformed("a chunk size line is longer than 1 KiB");
      auto line = take_line();
      if (!line) return false;
      const auto size = parse_chunk_size(*line);
      if (!size) return malformed("a chunk size is not a hexadecimal number");
      remaining_ = *size;
      // A chunk of size 0 is the last one; only trailer lines and a blank line follow it.
      stage_ = *size == 0 ? Stage::Trailers : Stage::ChunkData;
      return true;
    }
    case Stage::ChunkDataEnd: {
      // A lone CR may be the first half of a line end split between two pieces, so it waits for
      // more; any other start without a blank line is an error.
      if (buffer_.empty() || (buffer_ == "\r")) return false;
      auto line = take_line();
      if (!line || !line->empty()) return malformed("a chunk does not end where its size says");
      stage_ = Stage::ChunkSize;
      return true;
    }
    case Stage::Trailers: {
      if (raw_line_length() > kMaxHeadBytes) return malformed("a trailer line is longer than 64 KiB");
      auto line = take_line();
      if (!line) return false;
      // Trailer fields are read and dropped; the blank line after them ends the reply.
      if (line->empty()) {
        return complete();
      }
      return true;
    }
    case Stage::BodyToEnd: {
      if (buffer_.empty()) return false;
      const std::string piece = std::move(buffer_);
      // A moved-from string has no specified content, so it is emptied before the next piece is
      // appended.
      buffer_.clear();
      return deliver(piece);
    }
    default:
      return false;
  }
}

bool HttpReplyReader::deliver(std::string_view piece) {
  // Counted with or without a hook, so take_end() can report, say, 120 of 500 bytes.
  body_bytes_ += piece.size();
  if (hooks_.on_body) {
    if (!hooks_.on_body(piece)) {
      outcome_.stopped_by_hook = true;
      return finish_with("the reply was stopped while its body arrived");
    }
    return true;
  }
  // The limit covers only a collected body and is tested before appending. With a limit of 10 and
  // 8 bytes held, a piece of 2 still fits and a piece of 3 ends the reply.
  if (max_body_bytes_ != 0 && outcome_.body.size() + piece.size() > max_body_bytes_) {
    outcome_.body_too_large = true;
    outcome_.body.clear();  // nothing of a refused body is handed on
    return finish_with("the reply's body is larger than " + std::to_string(max_body_bytes_) + " bytes");
  }
  outcome_.body.append(piece);
  return true;
}

bool HttpReplyReader::complete() {
  outcome_.completed = true;
  stage_ = Stage::Finished;
  return false;
}

// Returns false so that a step can end the reply and leave take()'s loop in one statement. The
// status and any body collected so far stay in the outcome.
bool HttpReplyReader::finish_with(std::string error, std::string detail) {
  outcome_.error = std::move(error);
  outcome_.error_detail = std::move(detail);
  stage_ = Stage::Finished;
  return false;
}

bool HttpReplyReader::malformed(std::string detail) {
  return finish_with("the reply is not valid HTTP", std::move(detail));
}

}  // namespace corvane
