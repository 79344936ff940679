# Sourced by the scripts: installs the Debian packages the project needs, only when some are missing.

kez_build_packages=(
  build-essential cmake pkg-config ccache
  libeigen3-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
)
kez_plugin_packages=(
  juce-modules-source libasound2-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libfreetype-dev libfontconfig1-dev libgl-dev libcurl4-gnutls-dev xvfb xauth python3
  fonts-liberation fonts-dejavu-core
)
kez_fuzz_packages=(clang libclang-rt-14-dev)
kez_format_packages=(clang-format)

kez_ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

kez_jobs() {
  nproc 2>/dev/null || echo 2
}
