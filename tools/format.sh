#!/bin/sh
# Formats every C++ source of the tree with .clang-format (--check: only reports,
# exit 1 when a file differs; what CI runs). The id headers of the resource scripts
# keep the layout the resource tools write.
set -e
cd "$(dirname "$0")/.."
files=$(git ls-files '*.cpp' '*.h' | grep -v '^resources/')
if [ "$1" = "--check" ]; then
  # shellcheck disable=SC2086
  clang-format --dry-run -Werror $files
else
  # shellcheck disable=SC2086
  clang-format -i $files
fi
