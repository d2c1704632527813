#pragma once
#include <string>

namespace corvane {

// Where the front end and the quit path reach the local API.
struct ApiConfig {
  std::string base;  // "http://127.0.0.1:{port}"
  std::string token;
};

}  // namespace corvane
