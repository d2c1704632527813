/*
 * Carries an exception that ends a guarded thread to one process-wide hook. `fatal` throws,
 * `run_guarded` catches on the same thread, and `report_exception` turns the exception into text
 * for the hook, which runs on the failing thread. The failure is also noted in a state shared
 * between the thread and its `GuardedThread`, where `join` reads it.
 */
#include "platform/fatal_error.hpp"

#include <pthread.h>

#include <cstring>
#include <iostream>
#include <mutex>
#include <system_error>

namespace corvane {
namespace {

std::mutex hook_mutex;
FatalErrorHook installed_hook;

// A thread that never sets a name goes by "main".
thread_local std::string thread_name = "main";

void default_hook(const FatalErrorInfo& info) { std::cerr << describe_fatal_error(info) << std::endl; }

}  // namespace

std::string describe_fatal_error(const FatalErrorInfo& info) {
  return "thread '" + info.thread_name + "' failed at " + info.location + ":\n" + info.message;
}

FatalErrorHook take_fatal_error_hook() {
  std::lock_guard lock(hook_mutex);
  FatalErrorHook hook = std::move(installed_hook);
  // A moved-from std::function has an unspecified value, so the slot is emptied explicitly.
  // Reports made until a new hook is set go to the default one.
  installed_hook = nullptr;
  if (!hook) hook = default_hook;
  return hook;
}

void set_fatal_error_hook(FatalErrorHook hook) {
  std::lock_guard lock(hook_mutex);
  installed_hook = std::move(hook);
}

void report_fatal_error(const FatalErrorInfo& info) {
  FatalErrorHook hook;
  {
    std::lock_guard lock(hook_mutex);
    // Copied under the lock and called after it is released: a hook that reports or replaces the
    // hook itself would otherwise deadlock on `hook_mutex`.
    hook = installed_hook;
  }
  if (hook) hook(info);
  else default_hook(info);
}

void fatal(const std::string& message, std::source_location where) { throw FatalError(message, where); }

void report_exception(const std::string& name, std::exception_ptr error) {
  FatalErrorInfo info{name, "unknown location", "unknown error"};
  try {
    std::rethrow_exception(error);
  } catch (const FatalError& e) {
    info.location = std::string(e.where().file_name()) + ":" + std::to_string(e.where().line()) + ":" +
                    std::to_string(e.where().column());
    info.message = e.what();
  } catch (const std::exception& e) {
    info.message = e.what();
  } catch (...) {
  }
  report_fatal_error(info);
}

void set_current_thread_name(std::string name) { thread_name = std::move(name); }
const std::string& current_thread_name() { return thread_name; }

struct GuardedThread::State {
  std::string name;
  std::function<void()> body;
  pthread_t handle{};
  bool started = false;
  bool joined_or_detached = false;
  // Written by the thread and read only after pthread_join, which orders the two without a lock.
  bool failed = false;
};

namespace {
void* run_guarded(void* data) {
  auto* state = static_cast<GuardedThread::State*>(data);
  set_current_thread_name(state->name);
  // Named for ps, top and start-up traces; the kernel keeps 15 bytes of it.
  pthread_setname_np(pthread_self(), state->name.substr(0, 15).c_str());
  try {
    state->body();
  } catch (...) {
    state->failed = true;
    report_exception(state->name, std::current_exception());
  }
  return nullptr;
}
}  // namespace

GuardedThread::GuardedThread(std::string name, std::function<void()> body, std::size_t stack_size)
    : state_(std::make_shared<State>()) {
  state_->name = std::move(name);
  state_->body = std::move(body);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (stack_size > 0) pthread_attr_setstacksize(&attributes, stack_size);
  // The thread holds its own reference to the state, so detaching is safe.
  auto* keep = new std::shared_ptr<State>(state_);
  const int error = pthread_create(
      &state_->handle, &attributes,
      [](void* data) -> void* {
        auto* keep = static_cast<std::shared_ptr<State>*>(data);
        run_guarded(keep->get());
        delete keep;
        return nullptr;
      },
      keep);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    // No thread took over the reference, so it is freed here; on success the thread frees it after
    // the body.
    delete keep;
    throw std::system_error(error, std::generic_category(), "could not start the thread " + state_->name);
  }
  state_->started = true;
}

GuardedThread::GuardedThread(GuardedThread&&) noexcept = default;

GuardedThread& GuardedThread::operator=(GuardedThread&& other) noexcept {
  if (this != &other) {
    (void)join();
    // The old thread is joined first, because overwriting the state would lose its handle. The
    // moved-from object holds no state, so its own join returns at once.
    state_ = std::move(other.state_);
  }
  return *this;
}

GuardedThread::~GuardedThread() { (void)join(); }

bool GuardedThread::join() {
  // False also means that there was nothing to wait for, so a second join returns false even after
  // a successful first one.
  if (!state_ || !state_->started || state_->joined_or_detached) return false;
  pthread_join(state_->handle, nullptr);
  state_->joined_or_detached = true;
  return !state_->failed;
}

void GuardedThread::detach() {
  if (!state_ || !state_->started || state_->joined_or_detached) return;
  pthread_detach(state_->handle);
  state_->joined_or_detached = true;
}

}  // namespace corvane
