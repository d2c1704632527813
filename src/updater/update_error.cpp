/*
 * Gives a failure's text, with one fixed sentence for SignInRequired, whose own text is empty.
 */
#include "updater/update_error.hpp"

namespace corvane {

std::string update_error_message(const UpdateError& error) {
  if (error.kind == UpdateErrorKind::SignInRequired) return "The download server needs you to sign in";
  return error.text;
}

}  // namespace corvane
