#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: one
# dpkg-query for what is missing; apt runs only when something is.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev libyaml-dev libsqlite3-dev libssl-dev
  libhowardhinnant-date-dev tzdata libre2-dev
  nlohmann-json3-dev libicu-dev
  # The async runtime and the HTTP server (Boost.Asio and Boost.Beast,
  # header-only), and the load generator of the HTTP benchmark.
  libboost1.81-dev wrk
  # The speech engine on this machine and the speech its tests make.
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us ffmpeg flite
  # The terminal multiplexer the coding agents run in, and the sandbox each
  # agent runs in (bubblewrap, with a seccomp filter built by libseccomp);
  # socat bridges the sandbox's own network to the round's sockets.
  tmux bubblewrap libseccomp-dev socat
  # The vault's keeper, the file system the agents' vault writes pass
  # through (libfuse 3, and fusermount3 for a user who is not root).
  fuse3 libfuse3-dev
  # Zip extraction of the managed Node.js runtime; the town gazetteer's gzip.
  libarchive-dev zlib1g-dev
  # The tar.xz releases of Node.js that the runtime tests pack.
  xz-utils
  # The streaming reader of health exports of several gigabytes.
  libexpat1-dev
  # The HTTP client, and the program its download benchmark compares with.
  libcurl4-openssl-dev curl
  # Content hashes of recordings (XXH3).
  libxxhash-dev
  # Tests that read the drawings back as XML.
  libpugixml-dev
  # The vault repository (status, commits, merges, fetch and push).
  libgit2-dev
  # Photo thumbnails in process (reads HEIC through libheif), text in photos
  # (English; other languages are packages of their own), and heif-enc for
  # the HEIC photos the photo tests make.
  libvips-dev tesseract-ocr tesseract-ocr-eng libheif-examples
  # Photo facts from EXIF (dates, GPS, camera make), and the exiv2 program
  # that writes them into the photos the tests make.
  libexiv2-dev exiv2
  # The films' text (DejaVu serif and its italic), and heif-convert of
  # libheif-examples for HEIC stills the converter cannot open.
  fonts-dejavu-core fonts-dejavu-extra
  # The page's letters in Korean, Japanese and Chinese (DejaVu draws Arabic
  # and Hebrew): Noto Sans CJK, which the page's font stack names.
  fonts-noto-cjk
  # Peers of the JSON codec's benchmarks (never linked into the product), and
  # the static-file server the HTTP benchmark compares GET /status with (the
  # product never calls it).
  rapidjson-dev libsimdjson-dev nginx-light
  # The derive-based Rust peer of the typed record reads: serde_json's and
  # serde_derive's sources, built offline by cargo where cargo is installed.
  librust-serde-json-dev librust-serde-derive-dev
  # The test that watches GET /status for file-system calls.
  strace
  # The daemon's allocator.
  libmimalloc-dev
  # The linker of the build (CMakeLists.txt falls back to gold without it).
  lld
  # The desktop page: its assets stored brotli-compressed, its vendored
  # pieces from npm, and the browser its tests drive (never downloaded).
  libbrotli-dev nodejs chromium
  # The account's kept sign-in: the desktop's secret service client, and a
  # keyring its tests run headless under dbus-run-session.
  libsecret-1-dev dbus gnome-keyring
  # The desktop window: GTK 3 with WebKitGTK 4.1 for the page, the tray icon
  # (AppIndicator), the hot key on X11; and for its tests a virtual display
  # with its own D-Bus session, and the X tools its tests read windows' places with;
  # a window manager and xdotool, so the window's tests move, raise and press it
  # as a person would.
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libkeybinder-3.0-dev
  xvfb xauth dbus-x11 x11-utils openbox xdotool
  # The spoken page test: a recording of a voice that the fake microphone
  # of the test's browser plays.
  espeak-ng
  # The C++ formatter whose output the format test compares every file with.
  clang-format-14
)
# Extra packages a by-hand tool asks for (scripts/fuzz: clang and libFuzzer).
packages+=("$@")

# The desktop page's vendored pieces, its tests' browser driver and the
# TypeScript checker its scripts are checked with (a dev dependency), from the
# lockfile; again only when the lockfile changed since the last install.
install_page_deps() {
  local ui
  ui="$(cd "$(dirname "$0")/.." && pwd)/desktop-app/ui"
  if [ -f "$ui/node_modules/.package-lock.json" ] && [ "$ui/node_modules/.package-lock.json" -nt "$ui/package-lock.json" ]; then
    return 0
  fi
  # npm comes with Node.js where Node.js is not Debian's; Debian packs it apart.
  if ! command -v npm >/dev/null; then
    local root_cmd=""
    [ "$(id -u)" -eq 0 ] || root_cmd="sudo"
    DEBIAN_FRONTEND=noninteractive $root_cmd apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends npm
  fi
  (cd "$ui" && npm ci --no-audit --no-fund)
}

# One query: packages dpkg has never heard of print nothing, so anything not
# reported as installed is missing.
installed=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null \
  | awk '$2 == "installed" { print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then install_page_deps; exit 0; fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
for attempt in 1 2 3; do
  if $sudo apt-get -o DPkg::Lock::Timeout=300 update -q && $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends "${missing[@]}"; then
    # nginx is only the benchmark's peer: no system service left on port 80.
    if command -v systemctl >/dev/null && systemctl list-unit-files nginx.service >/dev/null 2>&1; then
      $sudo systemctl disable --now nginx.service >/dev/null 2>&1 || true
    fi
    if [ -x /etc/init.d/nginx ]; then $sudo /etc/init.d/nginx stop >/dev/null 2>&1 || true; fi
    install_page_deps
    exit 0
  fi
  echo "install-deps: apt failed (attempt $attempt), retrying" >&2
  sleep $((attempt * 5))
done
echo "install-deps: could not install: ${missing[*]}" >&2
exit 1
