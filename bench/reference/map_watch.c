// Prints the CLOCK_MONOTONIC time, in ns, at which a top-level window titled TITLE is
// mapped on the display, and exits. "ready" is printed once the watch is in place.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: map_watch TITLE\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "map_watch: no display\n");
    return 1;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify) continue;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char* name = NULL;
    if (XFetchName(display, event.xmap.window, &name) && name) {
      const int match = strcmp(name, argv[1]) == 0;
      XFree(name);
      if (match) {
        printf("%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
        return 0;
      }
    }
  }
}
