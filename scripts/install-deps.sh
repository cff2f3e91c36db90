#!/usr/bin/env bash
# Installs every package the project needs on a Debian 12 machine.
# Idempotent: packages already present are left alone, so CI and developers
# can run it before every build.
set -euo pipefail

packages=(
  # toolchain
  build-essential g++-12 cmake ninja-build ccache pkg-config clang lld
  # test and benchmark frameworks (googletest is built from source so that
  # sanitizer builds instrument it too)
  googletest libbenchmark-dev
  # libraries
  libfmt-dev zlib1g-dev nlohmann-json3-dev libsodium-dev libicu-dev libisal-dev
  # the application core's asynchronous runtime (standalone Asio)
  libasio-dev
  # X11: the input hook (RECORD) and simulator (XTest); the clipboard (XFixes)
  libx11-dev libxtst-dev libxi-dev libxfixes-dev
  # focus return: a window's process through the X-Resource extension
  libxres-dev
  # the feedback sound: MP3 decoding and ALSA output
  libmpg123-dev libasound2-dev
  # the clipboard search index's hash tables
  libabsl-dev
  # the peers of the store benchmark (bench/vellum_bench)
  liblmdb-dev libleveldb-dev librocksdb-dev libsqlite3-dev
  # a private X server for the tests labelled x11, and the programs they drive
  xvfb openbox x11-xkb-utils x11-utils xdotool xterm xsel xclip
  # the headless browser of the front end's smoke test (Node.js itself comes
  # from frontend/scripts/ensure-node.sh)
  chromium
  # the emoji of the fill-in window's tags (dates, notes, keys, clipboard), in
  # the web views and in the UI tests' screenshots
  fonts-noto-color-emoji
  # interpreters that the code runner's tests start
  python3 nodejs perl
  # the application shell: windows and web views, the compressed front end,
  # and the WebDriver service that drives the shell in the UI tests
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev webkit2gtk-driver
  # the tray: its icon and menu (AppIndicator), notifications, the
  # diagnostic-log archive, and the session bus the notification tests start
  libayatana-appindicator3-dev libnotify-dev libminizip-dev dbus-daemon
  # the HTTP client (cloud sync, the updater's downloads), and the signing tool the tests make their
  # signed packages with; the application list's icons (SVG through librsvg)
  libcurl4-openssl-dev minisign librsvg2-common
  # images: the PNG and lossless WebP encoders, and WebP decoding beside GdkPixbuf's own loaders
  libpng-dev libwebp-dev webp-pixbuf-loader
  # the GIF recordings' writer (giflib)
  libgif-dev
  # text recognition: libtesseract in-process and the tesseract program, with
  # English and simplified Chinese data
  libtesseract-dev tesseract-ocr tesseract-ocr-eng tesseract-ocr-chi-sim
  # the model pipeline's polygon offset (Clipper); ONNX Runtime itself comes
  # from scripts/fetch-npm-deps.sh
  libpolyclipping-dev
  # screen capture: RandR monitors, MIT-SHM grabs, the LZ4 frame files; the
  # capture tests split the screen into monitors and paint the root
  # (xrandr, xsetroot); the capture benchmarks' peers (flameshot: its overlay
  # beside our capture window in bench/capture_ui_bench)
  libxrandr-dev libxext-dev liblz4-dev x11-xserver-utils lz4 imagemagick flameshot
  # the WebDAV backup's tests and benchmark run a private Apache (its own
  # configuration on a loopback port; a system server the package may start
  # is never used), with htpasswd for its users; rclone is the benchmark's peer
  apache2 apache2-utils rclone
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
