#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix of this test's own and a
# private Xvfb: `/S` puts dominoes.scr in the system folder, where Screen
# Saver Settings lists it, and registers the uninstaller; the installed saver
# runs; the uninstaller, run as Programs and Features runs it, takes away
# every file and registry value the installer wrote, and the user's choice of
# saver only when it names this one.
#
#   installer_test.sh INSTALLER SCR WORK_DIR PUBLISHER
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: installer_test.sh INSTALLER SCR WORK_DIR PUBLISHER" >&2; exit 2; }
source_dir=$(cd "$(dirname "$0")/../.." && pwd -P)
installer=$(realpath "$1") scr=$(realpath "$2") work=$3 publisher=$4
toolchain=$source_dir/scripts/windows-toolchain.sh

rm -rf "$work"
mkdir -p "$work/runtime"
work=$(realpath "$work")
prefix=$work/prefix
chmod 700 "$work/runtime"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A private X server: whatever the saver or the installer shows goes there.
xvfb_pid=
cleanup() {
  # Only this prefix's server and the X server this test started.
  [ ! -d "$prefix" ] || wine_env /usr/lib/wine/wineserver -k 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
Xvfb -displayfd 3 -nolisten tcp -screen 0 640x400x24 3> "$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "installer test: Xvfb did not start" >&2; exit 1; }

# A command inside the toolchain's system, on this test's prefix.
wine_env() {
  bash "$toolchain" run env WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    XDG_RUNTIME_DIR="$work/runtime" DISPLAY=":$(cat "$work/display")" "$@"
}
wine() {
  wine_env /usr/lib/wine/wine64 "$@"
}
# Waits until every process of the prefix has ended and its server has
# written the registry out.
settle() {
  wine_env /usr/lib/wine/wineserver -w
}

# What the prefix holds: every path under drive_c, and every registry key
# and value name ("key" and "key<TAB>value").
snapshot() {
  (cd "$prefix/drive_c" && find . -path ./windows/temp -prune -o -print | sed 's,^\./,file ,') > "$1"
  for hive in system user; do
    awk -v hive="$hive" '
      /^\[/ { key = $0; sub(/\] [0-9]+$/, "]", key); print "reg " hive " " key; next }
      /^"/ { name = $0; sub(/"=.*/, "\"", name); print "reg " hive " " key "\t" name; next }
      /^@=/ { print "reg " hive " " key "\t@" }' "$prefix/$hive.reg"
  done >> "$1"
  sort -o "$1" "$1"
}
added_since() {
  comm -13 "$1" "$2"
}

uninstall_key='Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Dominoes'
desktop_key='HKCU\Control Panel\Desktop'
system_scr=$prefix/drive_c/windows/system32/dominoes.scr
uninstaller=$prefix/drive_c/Program\ Files/Dominoes/uninstall.exe

reg_value() {   # KEY NAME: the value's data as `reg query` prints it
  { wine reg query "$1" /v "$2" 2>/dev/null || true; } | tr -d '\r' | awk -v name="$2" '$1 == name { $1 = ""; sub(/^ +/, ""); print }'
}

wine_env /usr/lib/wine/wine64 wineboot -i > "$work/wineboot.log" 2>&1 || { echo "installer test: wineboot failed" >&2; cat "$work/wineboot.log" >&2; exit 1; }
settle

# One round: install (twice when asked: an install over an installed saver),
# check it, set the user's saver to CHOSEN, uninstall, check.
round() {
  local installs=$1 chosen=$2 keeps=$3
  echo "--- round: $installs install(s), the user's saver '$chosen'"
  snapshot "$work/before"
  local i
  for i in $(seq "$installs"); do
    wine "$installer" /S || fail "the installer /S ended with status $?"
  done
  settle

  # Where Screen Saver Settings looks: the 64-bit system folder.
  cmp -s "$scr" "$system_scr" || fail "the system folder holds no copy of the built saver"
  [ -f "$uninstaller" ] || fail "no uninstaller in Program Files\\Dominoes"
  snapshot "$work/installed"
  added_since "$work/before" "$work/installed" > "$work/added"
  local key="reg system [$uninstall_key]"
  local expected=(
    "file Program Files/Dominoes" "file Program Files/Dominoes/uninstall.exe" "file windows/system32/dominoes.scr"
    "$key"
  )
  local name
  for name in Contact DisplayIcon DisplayName DisplayVersion EstimatedSize InstallLocation NoModify NoRepair \
              Publisher QuietUninstallString UninstallString; do
    expected+=("$key	\"$name\"")
  done
  printf '%s\n' "${expected[@]}" | sort > "$work/expected"
  diff -u "$work/expected" "$work/added" > "$work/added.diff" ||
    { fail "the installer wrote other than expected (- missing, + unexpected):"; cat "$work/added.diff" >&2; }

  # The same as Windows' own tools read it.
  local hklm="HKLM\\${uninstall_key//\\\\/\\}"
  local version
  version=$(sed -n '1s/^dominoes (\([^)]*\)).*/\1/p' "$source_dir/packaging/changelog")
  [ "$(reg_value "$hklm" DisplayName)" = "REG_SZ Dominoes screen saver" ] || fail "DisplayName: '$(reg_value "$hklm" DisplayName)'"
  [ "$(reg_value "$hklm" DisplayVersion)" = "REG_SZ $version" ] || fail "DisplayVersion is not $version"
  [ "$(reg_value "$hklm" Publisher)" = "REG_SZ $publisher" ] ||
    fail "Publisher: '$(reg_value "$hklm" Publisher)'"
  local quiet
  quiet=$(reg_value "$hklm" QuietUninstallString)
  [ "$quiet" = 'REG_SZ "C:\Program Files\Dominoes\uninstall.exe" /S' ] || fail "QuietUninstallString: '$quiet'"
  [ "$(reg_value "$hklm" UninstallString)" = 'REG_SZ "C:\Program Files\Dominoes\uninstall.exe"' ] || fail "UninstallString"
  [ "$(reg_value "$hklm" NoModify)" = "REG_DWORD 0x1" ] || fail "NoModify"
  [ "$(reg_value "$hklm" NoRepair)" = "REG_DWORD 0x1" ] || fail "NoRepair"
  local size_kb want_kb
  size_kb=$(( $(reg_value "$hklm" EstimatedSize | sed 's/^REG_DWORD //') ))
  want_kb=$(( ($(stat -c %s "$scr") + $(stat -c %s "$uninstaller")) / 1024 ))
  [ "$size_kb" -ge $((want_kb - 1)) ] && [ "$size_kb" -le $((want_kb + 1)) ] ||
    fail "EstimatedSize is $size_kb KiB, the files take $want_kb"
  # A silent install chooses nothing for the user.
  [ -z "$(reg_value "$desktop_key" SCRNSAVE.EXE)" ] || fail "the silent install set the user's screen saver"

  # The installed saver runs: its settings request ends at once, with 0.
  local status=0
  wine 'C:\windows\system32\dominoes.scr' /c || status=$?
  [ "$status" -eq 0 ] || fail "the installed saver's /c ended with status $status"

  wine reg add "$desktop_key" /v SCRNSAVE.EXE /t REG_SZ /d "$chosen" /f > /dev/null
  # As Programs and Features runs it. It copies itself to the temporary
  # folder and runs from there; settle waits for that copy as well.
  wine 'C:\Program Files\Dominoes\uninstall.exe' /S || fail "the uninstaller /S ended with status $?"
  settle

  local now
  now=$(reg_value "$desktop_key" SCRNSAVE.EXE)
  if [ "$keeps" = keeps ]; then
    [ "$now" = "REG_SZ $chosen" ] || fail "the uninstaller changed the user's saver '$chosen' to '$now'"
    wine reg delete "$desktop_key" /v SCRNSAVE.EXE /f > /dev/null
  else
    [ -z "$now" ] || fail "the user's saver still names the removed one: '$now'"
  fi

  # The uninstaller ran from a copy of itself in the temporary folder, which
  # it leaves for Windows to delete at its next start: a restart of the
  # prefix does that, as Windows does.
  wine_env /usr/lib/wine/wine64 wineboot -r > /dev/null 2>&1 || fail "the prefix did not restart"
  settle
  snapshot "$work/after"
  # Besides Wine's own changes, what is left is at most that copy's folder.
  added_since "$work/before" "$work/after" |
    grep -v '^file users/[^/]*/AppData/Local/Temp/~nsu[^/]*\.tmp$' > "$work/left" || true
  [ ! -s "$work/left" ] || { fail "the uninstaller left:"; cat "$work/left" >&2; }
}

# The user's saver is this one (in any case), or another that stays chosen.
round 2 'C:\WINDOWS\System32\DOMINOES.SCR' removes
round 1 'C:\windows\system32\other.scr' keeps

if [ "$failures" -gt 0 ]; then
  echo "installer test: $failures failure(s)" >&2
  exit 1
fi
echo "installer test: passed"
