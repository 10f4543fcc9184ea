#!/bin/sh
# Wraps the C++ lines longer than the column limit of .clang-format (120) and
# leaves every other line as it is: clang-format runs once per file, on just
# the lines that are too long (whole statements that contain them).
#   tools/wrap_long_lines.sh            every tracked source under src/
#   tools/wrap_long_lines.sh FILE...    only these files
#   CHECK=1 tools/wrap_long_lines.sh    list the over-long lines, change nothing
set -eu
cd "$(git rev-parse --show-toplevel)"
limit=120
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
if [ $# -eq 0 ]; then
    set -- $(git ls-files 'src/*.cpp' 'src/*.hpp')
fi
for file in "$@"; do
    # columns, not bytes: a few sources hold non-ASCII text
    lines=$(LC_ALL=C.UTF-8 awk -v limit=$limit 'length($0) > limit { printf " --lines=%d:%d", NR, NR }' "$file")
    [ -n "$lines" ] || continue
    if [ -n "${CHECK:-}" ]; then
        LC_ALL=C.UTF-8 awk -v limit=$limit -v f="$file" 'length($0) > limit { print f ":" NR ": " length($0) }' "$file"
    else
        # shellcheck disable=SC2086  # one --lines argument per over-long line
        "$CLANG_FORMAT" -i --style=file $lines "$file"
    fi
done
