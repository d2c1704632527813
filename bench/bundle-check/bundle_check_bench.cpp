// The bundle check's throughput on a generated installation tree.
//   bundle_check_bench generate DIST FILES TOTAL_MIB   writes the files and their manifest
//   bundle_check_bench check DIST RUNS                 times the check, prints MB/s
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/crypto.hpp"
#include "setup/bundle_manifest.hpp"

namespace {

// Gives each file its weight's share of the total, fills it from the generator and records its
// size and digest for check to verify. The fixed seed makes the same arguments yield the same
// sizes on a given standard library.
int generate(const std::filesystem::path& dist, std::size_t files, std::size_t total_mib) {
  std::mt19937_64 random(20240501);
  // Sizes spread over two orders of magnitude, like a real tree: many small files, a few
  // large ones, scaled to the total.
  std::vector<double> weights(files);
  double sum = 0;
  for (auto& w : weights) {
    // The exponent is uniform from 0 to 6, so weights run from 1 to about 403 and small ones are
    // as common as large ones on a logarithmic scale.
    w = std::exp(std::uniform_real_distribution<double>(0, 6)(random));
    sum += w;
  }
  const double total = static_cast<double>(total_mib) * 1024 * 1024;
  nlohmann::json entries = nlohmann::json::array();
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < files; ++i) {
    // Rounds down, so the files may add up to slightly less than the total. Weights 1 and 3 over 1
    // MiB give 262144 and 786432 bytes.
    const auto size = static_cast<std::size_t>(weights[i] / sum * total);
    bytes.resize(size);
    // Only whole 8-byte words are filled. In a 20-byte file, bytes 16 to 19 keep what the reused
    // buffer held, which does no harm because the digest is taken from the same buffer that is
    // written.
    for (std::size_t k = 0; k + 8 <= size; k += 8) {
      const std::uint64_t v = random();
      std::memcpy(bytes.data() + k, &v, 8);
    }
    // Spreads the files over at most 40 folders, while the index keeps names unique: file 83
    // becomes pkg3/file-83.bin.
    const std::string relative = "pkg" + std::to_string(i % 40) + "/file-" + std::to_string(i) + ".bin";
    std::filesystem::create_directories((dist / relative).parent_path());
    std::ofstream(dist / relative, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), size);
    entries.push_back({{"path", relative}, {"size", size}, {"sha256", corvane::to_lower_hex(corvane::sha256(bytes))}});
  }
  std::ofstream(dist / "bundle-manifest.json") << nlohmann::json{{"files", entries}}.dump();
  return 0;
}

// Times only the verification; parsing the manifest here to add up the sizes happens before the
// clock starts. runs must be at least 1 for the printed figures to be a measurement.
int check(const std::filesystem::path& dist, int runs) {
  const auto manifest = nlohmann::json::parse(std::ifstream(dist / "bundle-manifest.json"));
  std::uint64_t bytes = 0;
  for (const auto& entry : manifest.at("files")) bytes += entry.at("size").get<std::uint64_t>();
  const std::size_t entries = manifest.at("files").size();
  double best = 1e100;
  for (int run = 0; run < runs; ++run) {
    const auto started = std::chrono::steady_clock::now();
    const auto result = corvane::verify_bundle_manifest(dist, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A pass is a DamagedFiles outcome with both lists empty. Any other kind of outcome counts as
    // a failure too, so a check that stopped early can't be reported as a fast one.
    const auto* damaged = std::get_if<corvane::DamagedFiles>(&result.outcome);
    if (damaged == nullptr || !damaged->missing.empty() || !damaged->modified.empty()) {
      std::cerr << "bundle check did not pass on the generated tree\n";
      return 1;
    }
    best = std::min(best, seconds);
  }
  // The rate is in decimal megabytes although generate takes MiB: 100 MiB checked in 0.5 s prints
  // 209.7.
  std::printf("workers %u\nbytes %llu\nfiles %zu\nseconds %.4f\nmbps %.1f\n",
              corvane::bundle_worker_count(entries, std::thread::hardware_concurrency()),
              static_cast<unsigned long long>(bytes), entries, best, bytes / best / 1e6);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 5) return generate(argv[2], std::stoul(argv[3]), std::stoul(argv[4]));
  if (mode == "check" && argc == 4) return check(argv[2], std::stoi(argv[3]));
  std::cerr << "usage: bundle_check_bench generate DIST FILES TOTAL_MIB | check DIST RUNS\n";
  return 2;
}
