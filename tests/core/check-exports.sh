#!/usr/bin/env bash
# Fails unless the library's export table holds exactly the given names.
set -euo pipefail
objdump="${1:?objdump}"
library="${2:?library}"
shift 2
want="$(printf '%s\n' "$@" | sort)"
have="$("$objdump" -p "$library" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' | sort)"
if [ "$have" != "$want" ]; then
  echo "exports: $(printf '%s ' $have); expected: $(printf '%s ' $want)"
  exit 1
fi
echo "exports: $(printf '%s ' $have)"
