#!/usr/bin/env bash
# Makes the Windows installer of a built dominoes.scr with NSIS (the Windows
# toolchain's makensis, scripts/windows-toolchain.sh) from dominoes.nsi. The
# last line of the output is the installer's path.
# scripts/package.sh --format windows runs it; so do the tests.
#
#   make-installer.sh --scr FILE --output DIR [--maintainer 'Name <address>']
#
# The version comes from packaging/changelog. Without --maintainer the
# installer names the placeholder publisher. makensis's output goes to
# makensis.log in the output folder.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd -P)
. "$source_dir/scripts/usage.sh"

scr= output= maintainer=
value_options scr output maintainer -- "$@"
[ -n "$scr" ] || refuse "no --scr file"
[ -f "$scr" ] || refuse "no saver at '$scr'"
[ -n "$output" ] || refuse "no --output folder"
maintainer=${maintainer:-Unnamed maintainer (set DOMINOES_MAINTAINER) <maintainer@dominoes.example>}
[[ "$maintainer" =~ ^([^\<\>,]*[^\<\>,\ ])\ \<([^\<\>@\ ]+@[^\<\>@\ ]+)\>$ ]] ||
  refuse "--maintainer '$maintainer' is not 'Name <address>'"
publisher=${BASH_REMATCH[1]} contact=${BASH_REMATCH[2]}
version=$(sed -n '1s/^dominoes (\([^)]*\)).*/\1/p' "$source_dir/packaging/changelog")
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
  { echo "make-installer.sh: cannot read a version X.Y.Z in packaging/changelog" >&2; exit 1; }
mkdir -p "$output"
output=$(cd "$output" && pwd)
installer=$output/dominoes-$version-x64-setup.exe

# The toolchain sees this source tree and /tmp: makensis works in a folder
# of /tmp, wherever the saver and the output folder are.
work=$(mktemp -d /tmp/dominoes-installer.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$scr" "$work/dominoes.scr"
cp "$source_dir/packaging/windows/dominoes.nsi" "$source_dir/LICENSE" "$work/"
log=$output/makensis.log
echo "make-installer.sh: makensis is building the installer (its output: $log)" >&2
if ! (cd "$work" && LC_ALL=C.UTF-8 bash "$source_dir/scripts/windows-toolchain.sh" run \
        makensis -V2 -WX -INPUTCHARSET UTF8 "-DSCR=$work/dominoes.scr" "-DVERSION=$version" \
        "-DPUBLISHER=$publisher" "-DCONTACT=$contact" "-DLICENSE=$work/LICENSE" \
        "-DOUTFILE=$work/$(basename "$installer")" "$work/dominoes.nsi") > "$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "make-installer.sh: makensis failed (the whole log: $log)" >&2
  exit 1
fi
mv "$work/$(basename "$installer")" "$installer"
echo "$installer"
