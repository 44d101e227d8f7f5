#!/bin/sh
# Fails when a C or C++ source of the repository differs from its clang-format form.
#   format_check.sh CLANG_FORMAT   (run from the repository root)
set -eu
find include src cryptoapi tools tests bench -name '*.h' -o -name '*.cpp' -o -name '*.c' |
  sort | xargs "$1" --dry-run --Werror
