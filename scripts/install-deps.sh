#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Orvanta needs.
# Quiet and quick when everything is already present. Needs root (or sudo).
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ make pkg-config clang-format ccache
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nlohmann-json3-dev libicu-dev libpng-dev
  libtesseract-dev libleptonica-dev tesseract-ocr tesseract-ocr-eng
  libespeak-ng-dev espeak-ng espeak-ng-data
  libsamplerate0-dev libpulse-dev libcurl4-openssl-dev libsecret-1-dev
  libxcb1-dev libxcb-ewmh-dev libxcb-icccm4-dev libxcb-composite0-dev
  libxcb-shm0-dev libxcb-keysyms1-dev libxcb-image0-dev
  qt6-base-dev libgl-dev
  # the application on a Wayland session runs natively
  qt6-wayland
  # the global shortcuts test: a headless KWin with the KDE portal backend
  kwin-wayland xdg-desktop-portal xdg-desktop-portal-kde qtwayland5
  # fuzzing: clang with libFuzzer and its sanitizer runtimes
  clang libclang-rt-14-dev
  # describer daemon
  python3 python3-pil
  # end-to-end tests: X server, window manager, sound server and their tools
  xvfb openbox x11-utils xdotool pulseaudio pulseaudio-utils sox fonts-dejavu-core
  x11-apps openssl
  # accessibility tree and session bus of the application's end-to-end tests
  dbus dbus-x11 at-spi2-core python3-pyatspi python3-tk
  # the screen reader itself, heard through its speech server (the Orca end-to-end test)
  orca speech-dispatcher speech-dispatcher-espeak-ng
  # the description server key tests: a keyring in a private session
  gnome-keyring
  # the voice activity measurement (bench/voice_activity_table.sh): recorded speech
  alsa-utils bc
  # the German slide of the describer tests
  tesseract-ocr-deu
  # slides through a meeting's video codec (scripts/make_codec_slides.py)
  ffmpeg
  # PipeWire with its PulseAudio server and session manager, on a private session bus
  pipewire pipewire-bin pipewire-pulse wireplumber dbus-daemon
  # Wayland window capture: the desktop portal's screen cast (GDBus) and PipeWire
  libglib2.0-dev libpipewire-0.3-dev
  # its end-to-end test: a headless GNOME Wayland session, a GTK test window, the
  # sharing dialog answered through the accessibility tree
  gnome-shell mutter xdg-desktop-portal xdg-desktop-portal-gnome libgl1-mesa-dri
  python3-gi gir1.2-gtk-3.0 gir1.2-atspi-2.0
)

# Text recognition data for the language of the user's locale (de_DE.UTF-8 -> deu).
declare -A tesseract_languages=([de]=deu [fr]=fra [es]=spa [it]=ita [nl]=nld [pt]=por
  [pl]=pol [sv]=swe [da]=dan [fi]=fin [nb]=nor [cs]=ces [tr]=tur [ru]=rus)
locale_language=${LC_ALL:-${LC_MESSAGES:-${LANG:-}}}
locale_language=${locale_language%%[_.@]*}
if [ -n "$locale_language" ] && [ -n "${tesseract_languages[$locale_language]:-}" ]; then
  packages+=("tesseract-ocr-${tesseract_languages[$locale_language]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
