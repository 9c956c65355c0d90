#!/usr/bin/env bash
# Installs those of the given Debian packages that are missing: as root directly, else
# through sudo when this user may use it (it may ask for a password); when neither can,
# prints the command to run as root, exactly as this script would run it, and fails.
#
#   scripts/install-packages.sh PACKAGE...
set -euo pipefail

missing=()
for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
((${#missing[@]} > 0)) || exit 0

update=(apt-get update)
install=(apt-get install -y --no-install-recommends "${missing[@]}")

# sudo -n -l succeeds without a password, and says one is required when this user may
# use sudo with one; any other answer means sudo will not let this user in.
if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
elif command -v sudo >/dev/null 2>&1 && [ -t 0 ] &&
    LC_ALL=C sudo -n -l 2>&1 | grep -q "password is required"; then
    echo "Packages are missing; sudo will ask for your password to install them." >&2
    as_root=(sudo)
else
    echo "These Debian packages are missing, and this user can install them neither as" >&2
    echo "root nor through sudo: ${missing[*]}" >&2
    echo "Run this as root, then run this command again:" >&2
    echo "    ${update[*]} && ${install[*]}" >&2
    exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" "${update[@]}"
"${as_root[@]}" "${install[@]}"
