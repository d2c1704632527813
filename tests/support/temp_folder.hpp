#pragma once
// A fresh folder for one test, removed at its end (even after the test took away its
// permissions), once no process started for it runs any more.
#include <stdlib.h>

#include "support/process_tree.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace corvane::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    end_processes_of_folder(root_);
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  const std::filesystem::path& path() const { return root_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return root_ / relative; }

 private:
  std::filesystem::path root_;
};

}  // namespace corvane::testing
