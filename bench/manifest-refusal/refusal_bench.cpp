// How long the envelope reader takes to refuse 10 MiB bodies built to cost the most, beside
// nlohmann's own syntax check of the same text (it builds nothing), and the peak memory.
#include "updater/manifest.hpp"

#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

using namespace corvane;

namespace {

// Repeats unit for as long as the tail still fits, so the body stays within the limit and misses
// it by less than one unit. With a limit of 20, a 6-byte head, a 2-byte unit and a 3-byte tail,
// five units fit and the body has 19 bytes. unit must not be empty, or the loop would not end.
std::string filled_body(std::string_view head, std::string_view unit, std::string_view tail) {
  std::string body(head);
  while (body.size() + unit.size() + tail.size() <= kManifestBodyLimit) body.append(unit);
  return body.append(tail);
}

double best_milliseconds(int rounds, const std::function<void()>& run) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  struct Shape {
    const char* name;
    std::string body;
  };
  // The first two shapes never close what they open, so nesting deepens along the whole body. The
  // last two are complete JSON, their tails ending the array with an item that has no comma after
  // it.
  const Shape shapes[] = {
      {"\"[\" only", filled_body("", "[", "")},
      {"\"{\\\"a\\\":\" only", filled_body("", "{\"a\":", "")},
      {"small objects under an ignored key", filled_body("{\"x\":[", "{},", "{}]}")},
      {"numbers under an ignored key", filled_body("{\"x\":[", "0,", "0]}")},
  };
  std::printf("manifest-refusal: 10 MiB bodies, best of %d\n", rounds);
  for (const auto& shape : shapes) {
    bool refused = true;
    // One accepted round leaves refused false for good, and the shape then fails the bench before
    // its times are printed.
    const double reader = best_milliseconds(rounds, [&] { refused = refused && !read_envelope(shape.body); });
    const double reference = best_milliseconds(rounds, [&] { (void)nlohmann::json::accept(shape.body); });
    if (!refused) {
      std::fprintf(stderr, "bench: %s was read as an envelope\n", shape.name);
      return 1;
    }
    std::printf("  %-36s read_envelope %7.1f ms   reference json::accept %7.1f ms\n", shape.name, reader, reference);
  }
  // On Linux ru_maxrss is in KiB, hence the division by 1024. It is the peak of the whole process,
  // which holds all four bodies at once.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("  peak resident size of the whole run: %ld MiB (the bodies themselves: %zu MiB)\n",
              usage.ru_maxrss / 1024, std::size(shapes) * kManifestBodyLimit / (1024 * 1024));
  return 0;
}
