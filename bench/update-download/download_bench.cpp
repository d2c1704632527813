// Download-and-verify throughput of the updater on a large installer over loopback,
// beside curl writing the same file and sha256sum reading it, from the same stand-in.
#include "support.hpp"
#include "updater/installer_download.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

using namespace corvane;

namespace {

// Returns the fastest round, the one least disturbed by other load. A round that reports failure
// ends the process, so a broken download never yields a figure.
double best_seconds(int rounds, const std::function<bool()>& run) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) {
      std::cerr << "bench: a run failed\n";
      std::exit(1);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  // Decimal megabytes, matching the division by 1e6 at the end: 200 means 200,000,000 bytes.
  const std::size_t size = megabytes * 1000 * 1000;

  testing::IsolatedHome home;
  testing::TempDir dir;
  testing::Ed25519Key key;
  testing::StandinUpdateServer server(dir.path());
  const auto settings = server.settings_trusting(key);

  // The installer: pattern bytes written in pieces, its digest computed once.
  const auto source = dir.path() / "installer.run";
  {
    // The enclosing block closes the stream, which flushes it, before sha256sum reads the file.
    std::ofstream file(source, std::ios::binary);
    const std::string block = testing::pattern_bytes(1 << 20);
    // The last write is cut to what remains. With 1 MiB blocks, 200 MB takes 190 full blocks and a
    // final piece of 770,560 bytes.
    for (std::size_t written = 0; written < size; written += block.size())
      file.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
  }
  // sha256sum prints the digest as 64 hex digits followed by the file name, so the first 64
  // characters are the digest alone.
  const auto digest = testing::run_command({"sha256sum", source.string()}).output.substr(0, 64);
  // The server answers this route from the file on disk, and both the updater and curl fetch the
  // one address, so they receive the same bytes.
  server.script({{"routes", {{"/download/quorvel/corvane/installer.run", {{"bodyFile", source.string()}}}}}});
  const Artifact artifact{"installer.run", digest, size};
  const auto address = installer_address(settings, artifact.file);

  // Download and verification are timed as one step, because the reference below also includes
  // both fetching and hashing.
  const double updater = best_seconds(rounds, [&] {
    const auto target = home.download_folder() / artifact.file;
    std::uint64_t reported = 0;
    if (!download_installer(settings, address, target, reported, artifact.size, {})) return false;
    return verify_installer(target, artifact).has_value();
  });
  const auto curl_target = dir.path() / "curl-installer.run";
  const double reference = best_seconds(rounds, [&] {
    const auto fetched = testing::run_command(
        {"curl", "-s", "-f", "--cacert", server.pki().ca_cert.string(), "-o", curl_target.string(), address});
    if (fetched.exit_code != 0) return false;
    const auto summed = testing::run_command({"sha256sum", curl_target.string()});
    // Comparing the digest makes a truncated or altered copy fail the round, as verify_installer
    // does for the updater.
    return summed.exit_code == 0 && summed.output.substr(0, 64) == digest;
  });

  const double mb = static_cast<double>(size) / 1e6;
  std::printf("update-download: %zu MB installer over loopback, best of %d\n", megabytes, rounds);
  std::printf("  updater download_installer + verify_installer: %.2f s  %.0f MB/s\n", updater, mb / updater);
  std::printf("  reference curl -o + sha256sum:                 %.2f s  %.0f MB/s\n", reference, mb / reference);
  return 0;
}
