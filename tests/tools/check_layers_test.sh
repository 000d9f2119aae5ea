#!/usr/bin/env bash
# tools/check-layers on copies of the tree: it passes the tree as it is, and
# fails, naming the file, on an include planted to go up a layer, beside
# one, or past the library's public face, and on a public face out of step
# with its list or with the table of docs/architecture.md, on a source
# file no CMakeLists.txt names, and on a folder's README.md out of step with
# the folder's headers.
set -euo pipefail
source_root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

copy() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/tools" "$work/tree/docs"
  cp -r "$source_root/conversion" "$source_root/cli" "$source_root/app" "$work/tree/"
  cp "$source_root/tools/check-layers" "$work/tree/tools/"
  cp "$source_root/docs/architecture.md" "$work/tree/docs/"
}

copy
"$work/tree/tools/check-layers" "$work/tree"

# Runs the check on the changed copy: it must fail, naming WHERE: EXPECTED.
expect_caught() {  # WHAT WHERE EXPECTED
  if out=$("$work/tree/tools/check-layers" "$work/tree"); then
    echo "not caught: $1" >&2
    exit 1
  fi
  if ! grep -qF "$2: $3" <<<"$out"; then
    echo "caught without naming $2: $out" >&2
    exit 1
  fi
}

plant() {  # FILE INCLUDE EXPECTED
  copy
  echo "#include \"$2\"" >>"$work/tree/$1"
  expect_caught "$2 in $1" "$1" "$3"
}

# Up a layer, or beside one, by the layers' folders or by the public face.
plant conversion/bmp/header.h framerun/conversion_job.h "bmp includes from job"
plant conversion/base/byte_cursor.h framerun/palette.h "base includes from colour"
plant conversion/frame_run/reader.cpp conversion/job/output_file.h "frame_run includes from job"
plant conversion/clip/clip_reader.cpp conversion/bmp/header.h "clip includes from bmp, a layer beside it"
plant conversion/readback/decode_frames.cpp framerun/frame_names.h "readback includes from job, a layer beside it"
plant conversion/job/conversion_job.cpp framerun/decode_frames.h "job includes from readback, a layer beside it"
plant conversion/include/framerun/palette.h framerun/bmp_writer.h "colour includes from bmp, a layer above it"
# A header of the public face including one of the library's own.
plant conversion/include/framerun/conversion_job.h conversion/job/output_file.h \
  "a header of the public face includes conversion/job/output_file.h"
# A front end past the public face: a private header, or one that is none.
plant cli/cli.cpp conversion/bmp/rle.h "includes conversion/bmp/rle.h, which is not part"
plant cli/terminal_session.h conversion/base/unique_fd.h "includes conversion/base/unique_fd.h, which is not part"
plant app/main_form.cpp conversion/job/output_file.h "includes conversion/job/output_file.h"
plant app/job_runner.h conversion/base/unique_fd.h "includes conversion/base/unique_fd.h, which is not part"
plant cli/player.cpp framerun/sheet_digits.h "includes framerun/sheet_digits.h, which is not part"
# A front end including a header of the public face that the table does not
# say it includes.
copy
echo '#include "framerun/decode_frames.h"' >>"$work/tree/app/main_form.cpp"
expect_caught "an include the table does not tell" docs/architecture.md \
  "framerun/decode_frames.h is included by cli,app, not as the table says (cli)"

# A public header the list does not name.
copy
echo "#pragma once" >"$work/tree/conversion/include/framerun/stray.h"
expect_caught "an unlisted public header" conversion/include/framerun/stray.h \
  "not in FRAMERUN_PUBLIC_HEADERS"
# A row of the table for a header that is not there, and a header without one.
copy
sed -i 's|`framerun/frame_clock.h`|`framerun/frame_timer.h`|' "$work/tree/docs/architecture.md"
expect_caught "a row of the table out of step" docs/architecture.md \
  "the table of the public face names framerun/frame_timer.h, which is not there"
expect_caught "a header without a row" docs/architecture.md \
  "the table of the public face has no row for framerun/frame_clock.h"
# A source no CMakeLists.txt names, in a layer's folder and in a front end.
copy
touch "$work/tree/conversion/job/stray_job.cpp"
expect_caught "an unlisted source of a layer" conversion/job/stray_job.cpp "no CMakeLists.txt"
copy
touch "$work/tree/cli/stray_command.cpp"
expect_caught "an unlisted source of a front end" cli/stray_command.cpp "no CMakeLists.txt"
# A header its folder's README does not name, also where the README names
# it only behind another folder's path; a README naming a header that is
# not in its folder, as one renamed leaves it. Planted together, and each
# one named.
copy
touch "$work/tree/conversion/job/stray_writer.h"
touch "$work/tree/cli/stray_line.h"
echo 'The line is drawn by `framerun/stray_line.h`.' >>"$work/tree/cli/README.md"
echo '- `lost_part.h`: a part that is gone.' >>"$work/tree/conversion/bmp/README.md"
mv "$work/tree/conversion/readback/sheet_digits.h" "$work/tree/conversion/readback/sheet_numbers.h"
expect_caught "a header its README does not name" conversion/job/stray_writer.h \
  "not named in conversion/job/README.md"
also_named() {  # WHERE EXPECTED, in the output of the last check
  if ! grep -qF "$1: $2" <<<"$out"; then
    echo "caught without naming $1: $2: $out" >&2
    exit 1
  fi
}
also_named cli/stray_line.h "not named in cli/README.md"
also_named conversion/bmp/README.md "names lost_part.h, which is no header of conversion/bmp/"
also_named conversion/readback/README.md \
  "names sheet_digits.h, which is no header of conversion/readback/"
also_named conversion/readback/sheet_numbers.h "not named in conversion/readback/README.md"
echo "every planted include was caught"
