# Shared by scripts/fuzz-short and scripts/fuzz-long (POSIX sh): the build of the fuzz
# targets, their table, and the limits every run of them gets.
# Needs clang 16 with libFuzzer and libc++ (Debian packages clang-16, libclang-rt-16-dev,
# libc++-16-dev, libc++abi-16-dev).

fuzz_root=$(cd "$(dirname "$0")/.." && pwd)
fuzz_table="$fuzz_root/fuzz/targets"

# fuzz_build BUILD_FOLDER: configures and builds every target; on failure, the end of the log.
fuzz_build() {
  compiler=""
  for candidate in clang++-16 clang++-17 clang++-18 clang++-19; do
    if command -v "$candidate" >/dev/null 2>&1; then
      compiler=$candidate
      break
    fi
  done
  if [ -z "$compiler" ]; then
    echo "fuzz: clang++-16 not found (apt-get install clang-16 libclang-rt-16-dev libc++-16-dev libc++abi-16-dev)" >&2
    return 2
  fi
  mkdir -p "$1"
  if ! { cmake -S "$fuzz_root/fuzz" -B "$1" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" && ninja -C "$1"; } \
      > "$1/build.log" 2>&1; then
    echo "fuzz: the fuzz targets did not build; see $1/build.log" >&2
    tail -n 30 "$1/build.log" >&2
    return 1
  fi
}

# The table's lines as "name max_len".
fuzz_targets() {
  grep -E '^[a-z_]+ ' "$fuzz_table" | awk '{ print $1, $2 }'
}

# fuzz_limits MAX_LEN: the options of every run, short or long. The memory limits find a
# reader whose memory grows past what any input of the product may cost; the length is the
# largest input the product lets the reader see.
fuzz_limits() {
  echo "-rss_limit_mb=512 -malloc_limit_mb=512 -max_len=$1 -timeout=10"
}

# AddressSanitizer keeps freed memory aside (256 MiB by default) to catch its later use;
# within the 512 MiB limit that would be half the budget, and its refill costs each new
# process time. 64 MiB still holds what a run freed recently.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=64"
export ASAN_OPTIONS
