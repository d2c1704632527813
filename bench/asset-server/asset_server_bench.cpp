// Serving an embedded asset (lookup, brotli decompression, policy for pages) beside
// reading the same bytes from a file on disk (page cache warm).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "framework/asset_server.hpp"
#include "framework/generated_context.hpp"

using namespace corvane::fw;
namespace fs = std::filesystem;

namespace {

// Builds the context on the first call and keeps it for the life of the process, so largest_script
// and every served iteration read the same instance. main calls largest_script before it runs the
// benchmarks, which keeps the cost of the build out of the timed loops.
const AppContext& context() {
  static const AppContext built = build_app_context(generated_context_data());
  return built;
}

// The largest script: the vendor module.
std::string largest_script() {
  std::string best;
  size_t best_size = 0;
  for (const auto& asset : context().assets.assets) {
    // The strict comparison keeps the first of several equally large scripts.
    if (asset.key.ends_with(".js") && asset.size > best_size) {
      best = asset.key;
      best_size = asset.size;
    }
  }
  return best;
}

void served(benchmark::State& state, const std::string& key) {
  size_t bytes = 0;
  for (auto _ : state) {
    auto response = serve_asset(context(), key);
    // Makes the result count as used, so the optimizer can't drop the work being timed.
    benchmark::DoNotOptimize(response->body.data());
    bytes += response->body.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void from_disk(benchmark::State& state, const std::string& key) {
  // Keys begin with a slash, and joining an absolute path would replace the dist folder instead of
  // extending it. "/index.html" therefore becomes "index.html" first.
  const fs::path path = fs::path(CORVANE_UI_DIST) / key.substr(1);
  size_t bytes = 0;
  for (auto _ : state) {
    // Opened anew in each iteration, so opening and closing the file are part of the measured
    // time.
    std::ifstream in(path, std::ios::binary);
    std::vector<char> body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    benchmark::DoNotOptimize(body.data());
    bytes += body.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string script = largest_script();
  benchmark::RegisterBenchmark(("embedded " + script).c_str(), served, script);
  benchmark::RegisterBenchmark(("disk     " + script).c_str(), from_disk, script);
  benchmark::RegisterBenchmark("embedded /index.html (with policy)", served, std::string("/index.html"));
  benchmark::RegisterBenchmark("disk     /index.html", from_disk, std::string("/index.html"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
