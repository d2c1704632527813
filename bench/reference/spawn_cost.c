// posix_spawn of PROGRAM ARGS... ROUNDS times from this small process: prints the median
// time, in microseconds, that posix_spawn took (it returns once the child has exec'd).
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static int compare(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: spawn_cost ROUNDS PROGRAM [ARGS...]\n");
    return 2;
  }
  const int rounds = atoi(argv[1]);
  if (rounds <= 0) return 2;
  double* took = calloc((size_t)rounds, sizeof *took);
  for (int i = 0; i < rounds; ++i) {
    struct timespec before, after;
    pid_t pid;
    clock_gettime(CLOCK_MONOTONIC, &before);
    if (posix_spawn(&pid, argv[2], NULL, NULL, argv + 2, environ) != 0) return 1;
    clock_gettime(CLOCK_MONOTONIC, &after);
    took[i] = (double)(after.tv_sec - before.tv_sec) * 1e6 + (double)(after.tv_nsec - before.tv_nsec) / 1e3;
    waitpid(pid, NULL, 0);
  }
  qsort(took, (size_t)rounds, sizeof *took, compare);
  printf("%.1f\n", took[rounds / 2]);
  return 0;
}
