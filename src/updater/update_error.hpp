#pragma once
// The updater's failure kinds. The kind only picks the text; commands hand the text on.
#include <expected>
#include <string>

namespace corvane {

enum class UpdateErrorKind { Untrusted, NotApplicable, Network, LocalFile, SignInRequired };

struct UpdateError {
  UpdateErrorKind kind;
  std::string text;  // empty for SignInRequired
};

template <typename T>
using UpdateResult = std::expected<T, UpdateError>;

inline std::unexpected<UpdateError> update_failure(UpdateErrorKind kind, std::string text) {
  return std::unexpected<UpdateError>(UpdateError{kind, std::move(text)});
}

std::string update_error_message(const UpdateError& error);

}  // namespace corvane
