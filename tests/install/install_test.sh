#!/usr/bin/env bash
# scripts/install and scripts/install --remove in a home folder of their own (its name has a
# blank, a dollar and a percent sign, which the menu entry must quote): the copy, the sample file,
# the menu entry and icon come and go; the user's profile and result files stay.
#   install_test.sh SOURCE_DIR PROGRAM
set -euo pipefail
source_dir=$1
program=$2
fail=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}

top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
export HOME="$top/home of 100% \$user"
mkdir -p "$HOME"
unset XDG_DATA_HOME
app=$HOME/Pelmora
entry=$HOME/.local/share/applications/pelmora.desktop
icon=$HOME/.local/share/icons/hicolor/scalable/apps/pelmora.svg

PELMORA_PROGRAM=$program "$source_dir/scripts/install" >/dev/null
check "executable copied" cmp -s "$program" "$app/pelmora"
check "executable runs" test -x "$app/pelmora"
check "sample number file copied" cmp -s "$source_dir/samples/numbers.txt" "$app/numbers.txt"
check "icon installed" cmp -s "$source_dir/data/pelmora.svg" "$icon"
check "menu entry names the program" grep -qx 'Name=Pelmora' "$entry"
check "menu entry names the icon" grep -qx 'Icon=pelmora' "$entry"
expected_exec='Exec="'$(printf '%s' "$app/pelmora" | sed -e 's/%/%%/g' -e 's/\$/\\\\$/g')'"'
check "menu entry starts the copy, quoted" grep -qxF "$expected_exec" "$entry"
if command -v desktop-file-validate >/dev/null; then
  check "menu entry is valid" desktop-file-validate "$entry"
fi

# The program's files beside it, then an update and a removal.
printf '[\xC5\xE4\xD6\xC3]\r\nuser=demo\r\n' >"$app/配置"
printf '13800138000\r\n' >"$app/空号.txt"
printf '13900139000\r\n' >"$app/无结果.txt"
PELMORA_PROGRAM=$program "$source_dir/scripts/install" >/dev/null
check "update keeps the profile" test "$(od -An -tx1 "$app/配置" | tr -d ' \n')" = \
  "5bc5e4d6c35d0d0a757365723d64656d6f0d0a"
"$source_dir/scripts/install" --remove >/dev/null
check "program removed" test ! -e "$app/pelmora"
check "sample file removed" test ! -e "$app/numbers.txt"
check "menu entry removed" test ! -e "$entry"
check "icon removed" test ! -e "$icon"
check "profile kept" test -s "$app/配置"
check "result files kept" test "$(cat "$app/空号.txt" "$app/无结果.txt")" = \
  $'13800138000\r\n13900139000\r'
check "nothing else left" test "$(ls -A "$app" | LC_ALL=C sort | tr '\n' ' ')" = \
  "无结果.txt 空号.txt 配置 "

# With nothing of the user's, the folder goes too; a changed sample file stays.
PELMORA_PROGRAM=$program "$source_dir/scripts/install" >/dev/null
rm "$app/配置" "$app/空号.txt" "$app/无结果.txt"
"$source_dir/scripts/install" --remove >/dev/null
check "empty folder removed" test ! -e "$app"
PELMORA_PROGRAM=$program "$source_dir/scripts/install" >/dev/null
printf '13900000000\r\n' >>"$app/numbers.txt"
"$source_dir/scripts/install" --remove >/dev/null
check "changed sample file kept" test -s "$app/numbers.txt"

exit $fail
