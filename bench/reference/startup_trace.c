// Preloaded into a program under measurement: writes "<pid> <CLOCK_MONOTONIC ns> <mark>"
// lines to the file that CORVANE_STARTUP_TRACE names, at the steps every GTK + WebKitGTK
// program takes (entry, toolkit ready, window and web view made and their load started)
// and whenever a thread names itself. Node's process.hrtime reads the same clock, so the
// bench can put exec next to each mark.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int trace_fd = -1;

// Looked up once, before the program starts threads: a lookup later waits for the loader's
// lock, which a thread loading a driver holds for long, and would show up as the program's.
static void* real_gtk_init_check;
static void* real_gtk_init;
static void* real_gtk_window_new;
static void* real_webkit_web_view_load_uri;
static void* real_pthread_setname_np;

// Normally resolved by the constructor; a call that comes before it looks the name up itself.
static void* resolved(void** slot, const char* name) {
  if (!*slot) *slot = dlsym(RTLD_NEXT, name);
  return *slot;
}

static void mark(const char* what) {
  if (trace_fd < 0) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[160];
  const int n = snprintf(line, sizeof line, "%d %lld %s\n", (int)getpid(),
                         (long long)now.tv_sec * 1000000000LL + now.tv_nsec, what);
  if (n > 0) (void)!write(trace_fd, line, (size_t)n);
}

__attribute__((constructor)) static void open_trace(void) {
  const char* path = getenv("CORVANE_STARTUP_TRACE");
  if (path && *path) trace_fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  // The program's own children are not measured.
  unsetenv("LD_PRELOAD");
  unsetenv("CORVANE_STARTUP_TRACE");
  real_gtk_init_check = dlsym(RTLD_NEXT, "gtk_init_check");
  real_gtk_init = dlsym(RTLD_NEXT, "gtk_init");
  real_gtk_window_new = dlsym(RTLD_NEXT, "gtk_window_new");
  real_webkit_web_view_load_uri = dlsym(RTLD_NEXT, "webkit_web_view_load_uri");
  real_pthread_setname_np = dlsym(RTLD_NEXT, "pthread_setname_np");
  mark("loaded");
}

typedef int (*main_fn)(int, char**, char**);
static main_fn real_main;

static int traced_main(int argc, char** argv, char** envp) {
  mark("main");
  return real_main(argc, argv, envp);
}

int __libc_start_main(main_fn main, int argc, char** argv, void (*init)(void), void (*fini)(void),
                      void (*rtld_fini)(void), void* stack_end) {
  typedef int (*start_fn)(main_fn, int, char**, void (*)(void), void (*)(void), void (*)(void), void*);
  start_fn real_start = (start_fn)dlsym(RTLD_NEXT, "__libc_start_main");
  real_main = main;
  return real_start(traced_main, argc, argv, init, fini, rtld_fini, stack_end);
}

int gtk_init_check(int* argc, char*** argv) {
  typedef int (*fn)(int*, char***);
  const fn real = (fn)resolved(&real_gtk_init_check, "gtk_init_check");
  mark("gtk-init-begin");
  const int ok = real(argc, argv);
  mark("gtk-init-end");
  return ok;
}

void gtk_init(int* argc, char*** argv) {
  typedef void (*fn)(int*, char***);
  const fn real = (fn)resolved(&real_gtk_init, "gtk_init");
  mark("gtk-init-begin");
  real(argc, argv);
  mark("gtk-init-end");
}

void* gtk_window_new(int type) {
  typedef void* (*fn)(int);
  const fn real = (fn)resolved(&real_gtk_window_new, "gtk_window_new");
  mark("window-new");
  void* window = real(type);
  mark("window-new-end");
  return window;
}

void webkit_web_view_load_uri(void* view, const char* uri) {
  typedef void (*fn)(void*, const char*);
  const fn real = (fn)resolved(&real_webkit_web_view_load_uri, "webkit_web_view_load_uri");
  mark("load-uri");
  real(view, uri);
}

int pthread_setname_np(pthread_t thread, const char* name) {
  typedef int (*fn)(pthread_t, const char*);
  const fn real = (fn)resolved(&real_pthread_setname_np, "pthread_setname_np");
  char what[64];
  snprintf(what, sizeof what, "thread %s", name);
  mark(what);
  return real(thread, name);
}
