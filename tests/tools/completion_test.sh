#!/usr/bin/env bash
# The bash completion as a user meets it: FIRST and LAST of convert from the
# numbered frames of the folder (or of -C DIR), the values of --dither and
# --background, and the options of import.
set -euo pipefail
source_root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch 10000.bmp 10001.bmp 10017.bmp 0042.png notes.bmp
mkdir frames
touch frames/5.bmp frames/7.bmp frames/12.bmp frames/-3.bmp
# shellcheck source=/dev/null
source "$source_root/completion/framerun"

failures=0
# expect "WORDS..." "WANTED REPLY": completes the last word of WORDS.
expect() {
  local -a words
  read -r -a words <<<"$1"
  if [[ $1 == *' ' ]]; then
    words+=("")
  fi
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
  COMPREPLY=()
  # As in an interactive shell: not under set -e.
  set +e
  _framerun
  set -e
  local got="${COMPREPLY[*]}"
  if [[ $got != "$2" ]]; then
    echo "completing '$1': got '$got', wanted '$2'" >&2
    failures=$((failures + 1))
  fi
}

expect "framerun convert " "10000"
expect "framerun convert 10000 " "10017"
expect "framerun convert -q 1000" "10000"
expect "framerun convert -C frames " "-3"
expect "framerun convert -C frames -3 " "12"
expect "framerun convert --dither ordered 1" "10000"
expect "framerun convert --dither " "none ordered diffusion"
expect "framerun import --background fu" "fuchsia"
expect "framerun import --dither d" "diffusion"
expect "framerun play --dither or" "ordered"
expect "framerun import --fp" "--fps"
expect "framerun sheet --num" "--numbers"
expect "framerun im" "import"

# No frames in the folder: nothing offered for FIRST.
mkdir empty
expect "framerun convert -C empty " ""

if ((failures > 0)); then
  exit 1
fi
echo "completion: all cases hold"
