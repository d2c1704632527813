# Shared by the scripts: where things are, and the machine set-up they all need.
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# Debian packages that building and running Corvane need (scripts/run installs these only).
corvane_packages=(
  cmake ninja-build g++ pkg-config git ca-certificates openssl
  libgtk-3-dev libwebkit2gtk-4.1-dev libegl-dev nlohmann-json3-dev libbrotli-dev
  libcurl4-openssl-dev libssl-dev libgcrypt20-dev libsqlite3-dev libsecret-1-dev
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools libglib2.0-bin
)
# What the tests, benchmarks and fuzz targets add (scripts/test installs them as well).
corvane_test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xdotool x11-utils imagemagick webkit2gtk-driver
  # xdg-open, whose generic mode (no desktop recognised) must start the link handler.
  xdg-utils
  # The desktop's keyring prompter (gcr-prompter), for the tests of an unlock prompt waiting.
  gcr
  clang-16 libclang-rt-16-dev libc++-16-dev libc++abi-16-dev
  # The C++ layout is clang-format 14's; other versions lay out some code differently.
  clang-format-14
  # A colour emoji font, as desktop systems have: the screens show medals and warning signs.
  fonts-noto-color-emoji
)

# The one clang-format the tree is formatted with (see .clang-format).
clang_format=clang-format-14

# cxx_sources: the C++ files clang-format keeps, NUL-separated, tracked or new (not ignored).
cxx_sources() {
  git -C "$repo" ls-files -z --cached --others --exclude-standard -- src tests bench tools fuzz |
    grep -zE '\.(cpp|hpp|c|h)$' | sed -z "s|^|$repo/|"
}

# The front end's and stand-ins' Prettier and ESLint, in scripts/format and scripts/lint-check
# (CORVANE_FRONT_END_STYLE=off leaves them out, e.g. to fix only the C++ layout).
front_end_style="${CORVANE_FRONT_END_STYLE:-on}"
# What Prettier and ESLint keep (.prettierignore and eslint.config.mjs leave out data and output).
front_end_style_paths=(ui standins scripts/lib package.json eslint.config.mjs eslint.typed.config.mjs prettier.config.mjs)
front_end_lint_paths=(ui standins scripts/lib eslint.config.mjs eslint.typed.config.mjs prettier.config.mjs)

# ensure_style_tools: the root's npm packages (Prettier, ESLint), installed from the lock file
# when missing or older than it.
ensure_style_tools() {
  local installed="$repo/node_modules/.package-lock.json"
  if [[ ! -f "$installed" || "$repo/package-lock.json" -nt "$installed" ]]; then
    log "installing the formatter and linter (npm ci)"
    (cd "$repo" && npm ci --no-audit --no-fund --loglevel=error) >&2
  fi
}

# ensure_ui_packages: the front end's npm packages, installed from its lock file when missing
# or older than it (npm writes node_modules/.package-lock.json at the end of every install).
# The build needs them, and so does the typed lint, which reads their types.
ensure_ui_packages() {
  local installed="$repo/ui/node_modules/.package-lock.json"
  if [[ ! -f "$installed" || "$repo/ui/package-lock.json" -nt "$installed" ]]; then
    log "installing the front end's packages (npm ci in ui/)"
    (cd "$repo/ui" && npm ci --no-audit --no-fund --loglevel=error) >&2
  fi
}

log() { echo "[$(basename "$0")] $*" >&2; }

# ensure_packages [more packages...]: installs what is missing of corvane_packages and the
# packages named; the apt-get output goes to standard error.
ensure_packages() {
  local missing=()
  for package in "${corvane_packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  if ((${#missing[@]})); then
    log "installing: ${missing[*]}"
    local sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
  fi
  if ! command -v node >/dev/null || ! node -e 'const [a,b]=process.versions.node.split(".").map(Number);process.exit(a>20||(a===20&&b>=19)?0:1)'; then
    log "Node.js 20.19 or newer is needed (found: $(node --version 2>/dev/null || echo none))"
    exit 1
  fi
}

# configure_build DIR [cmake options...]
configure_build() {
  local dir="$1"
  shift
  if [[ ! -f "$dir/build.ninja" ]]; then
    cmake -S "$repo" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  elif (($#)); then
    cmake -S "$repo" -B "$dir" "$@" >/dev/null  # an existing build folder takes on options added since
  fi
}
