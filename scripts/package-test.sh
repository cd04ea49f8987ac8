#!/usr/bin/env bash
# Installs the package that scripts/package.sh makes from the build/ tree and
# meets it as a user would: the installed programs answer --version, man finds
# their pages, the menu entry and the metainfo validate, the completion
# completes, and the desktop program started by the menu entry's Exec line
# serves the installed UI to its window under Xvfb. Then removes the package
# and checks that none of its files is left. Installs with apt-get: run as
# root or with sudo, on a machine without a fotowell package.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
fail() {
  echo "package-test: $*" >&2
  exit 1
}

bash scripts/install-deps.sh --test
if dpkg-query -W -f='${Status}' fotowell 2>/dev/null | grep -q "ok installed"; then
  fail "a fotowell package is installed already: remove it first (dpkg -r fotowell)"
fi
deb=$root/$(bash scripts/package.sh)
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -f "$deb" Depends | grep -q libwebkit2gtk ||
  fail "the computed dependencies lack WebKitGTK: $(dpkg-deb -f "$deb" Depends)"

work=$(mktemp -d)
program="" xvfb=""
cleanup() {
  if [[ -n $program ]]; then kill "$program" 2>/dev/null || true; fi
  if [[ -n $xvfb ]]; then kill "$xvfb" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  $SUDO dpkg --purge fotowell >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "$deb" \
  >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "apt-get install failed"; }
# The menu and the icon cache are refreshed by the triggers on their folders.
for trigger in desktop-file-utils hicolor-icon-theme; do
  grep -q "^Processing triggers for $trigger" "$work/install.log" ||
    fail "installing did not trigger $trigger: $(cat "$work/install.log")"
done

[[ $(/usr/bin/fotowellpro --version) == "fotowellpro $version" ]] ||
  fail "fotowellpro --version: $(/usr/bin/fotowellpro --version)"
[[ $(/usr/bin/fotowell --version) == "fotowell $version" ]] ||
  fail "fotowell --version: $(/usr/bin/fotowell --version)"
for page in fotowellpro fotowell; do
  [[ $(man -w "$page") == "/usr/share/man/man1/$page.1.gz" ]] || fail "man -w $page: $(man -w "$page" 2>&1)"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
    "/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "the page $page.1 has warnings: $warnings"
done
manual=$(LC_ALL=C MANWIDTH=200 man fotowellpro 2>/dev/null | col -b)
for option in $(/usr/bin/fotowellpro --help | grep -oE '^  --[a-z-]+'); do
  grep -qF -- "$option" <<<"$manual" || fail "the manual page lacks $option"
done

desktop_file=/usr/share/applications/fotowell.desktop
desktop-file-validate "$desktop_file" || fail "$desktop_file does not validate"
appstreamcli validate --no-net /usr/share/metainfo/app.fotowell.Fotowell.metainfo.xml >/dev/null ||
  fail "the metainfo does not validate: $(appstreamcli validate --no-net \
    /usr/share/metainfo/app.fotowell.Fotowell.metainfo.xml)"
icons=/usr/share/icons/hicolor
[[ -f $icons/scalable/apps/fotowell.svg ]] || fail "no scalable icon"
for size in 48 64 128 256 512; do
  [[ $(file -b "$icons/${size}x$size/apps/fotowell.png") == "PNG image data, $size x $size,"* ]] ||
    fail "the ${size}px icon: $(file -b "$icons/${size}x$size/apps/fotowell.png" 2>&1)"
done
bash tests/cli/bash_completion_test.sh /usr/share/bash-completion/completions/fotowellpro \
  /usr/bin/fotowellpro
zsh -n /usr/share/zsh/vendor-completions/_fotowellpro || fail "the zsh completion does not parse"

# The menu entry's command, on a display of its own, with a home of its own.
exec_line=$(sed -n 's/^Exec=//p' "$desktop_file")
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop_file")
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
display=:$(head -n1 "$work/display")
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
home=$work/home
mkdir -p "$home"
env -i PATH=/usr/bin:/bin HOME="$home" DISPLAY="$display" FOTOWELL_PORT="$port" \
  FOTOWELL_REMOTE_CONFIG_URL= XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
  XDG_DATA_HOME="$home/.local/share" sh -c "exec $exec_line" >"$work/fotowell.log" 2>&1 &
program=$!
for _ in $(seq 300); do
  curl -fsS -o "$work/index.html" "http://127.0.0.1:$port/" 2>/dev/null && break
  kill -0 "$program" 2>/dev/null || fail "fotowell ended: $(cat "$work/fotowell.log")"
  sleep 0.1
done
cmp -s "$work/index.html" /usr/share/fotowell/ui/index.html ||
  fail "the page at / is not the installed index.html: $(head -c 300 "$work/index.html" 2>&1)"
curl -fsS "http://127.0.0.1:$port/static/js/main.js" | cmp -s - /usr/share/fotowell/ui/js/main.js ||
  fail "/static/js/main.js is not the installed file"
window=""
for _ in $(seq 100); do
  window=$(DISPLAY=$display xwininfo -root -tree | grep -F '"Fotowell Instagram Downloader"' |
    awk '{print $1}' | head -n1) && [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || fail "no window \"Fotowell Instagram Downloader\" appeared"
classes=$(DISPLAY=$display xprop -id "$window" WM_CLASS)
[[ $classes == *", \"$wm_class\"" ]] || fail "the window's $classes lacks StartupWMClass $wm_class"
kill "$program"
wait "$program" 2>/dev/null || true
program=""

# dpkg complains of a folder of ours that it cannot remove.
$SUDO dpkg -r fotowell >"$work/remove.log" 2>&1 || fail "dpkg -r: $(cat "$work/remove.log")"
if grep -q "not empty so not removed" "$work/remove.log"; then
  fail "removing left folders: $(cat "$work/remove.log")"
fi
# Without configuration files nothing stays for a purge.
status=$(dpkg-query -W -f='${Status}' fotowell 2>/dev/null || true)
[[ -z $status || $status == *not-installed ]] || fail "after dpkg -r, dpkg still holds: $status"
left=()
while read -r path; do
  if [[ -e /$path && ! -d /$path ]] || [[ $path == usr/share/fotowell* && -e /$path ]]; then
    left+=("/$path")
  fi
done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./||; s|/$||')
((${#left[@]} == 0)) || fail "left after removal: ${left[*]}"
echo "package-test: $(basename "$deb") installs, runs and removes cleanly ($((SECONDS - started)) s)"
