#pragma once
// Long-lived shared state, registered once per type and looked up by type.
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace corvane::fw {

class ManagedState {
 public:
  // Registers `value` under T. False (and `value` dropped) when T is already managed.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    std::unique_lock lock(mutex_);
    return entries_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The managed T, or null. The pointer stays valid for the life of the application:
  // state is never unregistered.
  template <typename T>
  T* try_get() const {
    std::shared_lock lock(mutex_);
    auto it = entries_.find(std::type_index(typeid(T)));
    if (it == entries_.end()) return nullptr;
    return static_cast<T*>(it->second.get());
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> entries_;
};

}  // namespace corvane::fw
