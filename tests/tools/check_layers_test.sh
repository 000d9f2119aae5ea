#!/usr/bin/env bash
# tools/check-layers on copies of the tree: it passes the tree as it is, and
# fails, naming the file, on an include planted to go up a layer or past the
# library's public face.
set -euo pipefail
source_root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

copy() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/tools"
  cp -r "$source_root/conversion" "$source_root/cli" "$source_root/app" "$work/tree/"
  cp "$source_root/tools/check-layers" "$work/tree/tools/"
}

copy
"$work/tree/tools/check-layers" "$work/tree"

plant() {  # FILE INCLUDE EXPECTED
  copy
  echo "#include \"$2\"" >>"$work/tree/$1"
  if out=$("$work/tree/tools/check-layers" "$work/tree"); then
    echo "not caught: $2 in $1" >&2
    exit 1
  fi
  if ! grep -qF "$1: $3" <<<"$out"; then
    echo "caught without naming $1: $out" >&2
    exit 1
  fi
}

plant conversion/bmp/header.h conversion/job/conversion_job.h "bmp includes from job"
plant conversion/base/byte_cursor.h conversion/colour/palette.h "base includes from colour"
plant conversion/frame_run/reader.cpp conversion/job/output_file.h "frame_run includes from job"
plant conversion/clip/clip_reader.cpp conversion/bmp/header.h "clip includes from bmp, a layer beside it"
plant conversion/readback/decode_frames.cpp conversion/job/frame_names.h "readback includes from job, a layer beside it"
plant conversion/job/conversion_job.cpp conversion/readback/decode_frames.h "job includes from readback, a layer beside it"
plant cli/cli.cpp conversion/bmp/rle.h "includes conversion/bmp/rle.h, which is not part"
plant app/main_form.cpp conversion/job/output_file.h "includes conversion/job/output_file.h"
echo "every planted include was caught"
