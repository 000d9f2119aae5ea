#!/usr/bin/env bash
# The order clip/ffmpeg/load-order writes for the FFmpeg module: every
# library listed after the listed libraries it needs (else the one loaded
# first would look up its symbols in the other's libraries as well), none
# twice, libavfilter among them, and the list beside the built module the
# one the script writes now.
set -euo pipefail
source_root=$1
module=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$source_root/conversion/clip/ffmpeg/load-order" "$module" "$work/order"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

declare -A file position
while read -r name arrow path _; do
  if [ "$arrow" = "=>" ]; then
    file[$name]=$path
  fi
done < <(ldd "$module")
line=0
while read -r name; do
  line=$((line + 1))
  [ -z "${position[$name]:-}" ] || fail "$name listed twice"
  position[$name]=$line
done <"$work/order"
[ "$line" -gt 0 ] || fail "nothing listed"
grep -q '^libavfilter\.so\.' "$work/order" || fail "libavfilter is not listed"

for name in "${!position[@]}"; do
  [ -n "${file[$name]:-}" ] || { fail "$name is none of the module's libraries"; continue; }
  for needed in $(readelf -dW "${file[$name]}" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'); do
    if [ -n "${position[$needed]:-}" ] && [ "${position[$needed]}" -gt "${position[$name]}" ]; then
      fail "$name (line ${position[$name]}) before $needed (line ${position[$needed]}), which it needs"
    fi
  done
done
cmp -s "$work/order" "$module.load-order" || fail "$module.load-order is not what the script writes"

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "$line libraries, each after those it needs"
