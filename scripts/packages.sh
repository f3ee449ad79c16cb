# Shared by the setup scripts (sourced): installs the Debian packages that
# are missing, and Python packages into the checkout's virtual environment.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
venv=.venv
sudo=""
if [ "$(id -u)" != "0" ] && command -v sudo >/dev/null 2>&1; then sudo=sudo; fi

# apt_install PACKAGE...: a package named with an architecture the machine
# does not have yet (libyaml-dev:armhf) adds that architecture first.
apt_install() {
  local need=() pkg arch
  for pkg in "$@"; do
    arch=${pkg#*:}
    if [ "$arch" != "$pkg" ] && [ "$arch" != "$(dpkg --print-architecture)" ] &&
       ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      $sudo dpkg --add-architecture "$arch"
    fi
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
  done
  [ ${#need[@]} -gt 0 ] || return 0
  echo "setup: installing ${need[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
}

# pip_install PACKAGE...: into the checkout's virtual environment.
pip_install() {
  "$venv/bin/python" -m pip install -q --disable-pip-version-check "$@"
}
