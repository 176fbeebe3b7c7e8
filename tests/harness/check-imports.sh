#!/usr/bin/env bash
# Fails when the program imports a DLL that is not part of Windows itself.
set -euo pipefail
objdump="${1:?objdump}"
program="${2:?program}"
allowed='^(kernel32|user32|gdi32|shell32|ole32|oleaut32|oleacc|advapi32|crypt32|comdlg32|winhttp|msvcrt|api-ms-win-crt-[a-z0-9-]+|ucrtbase)\.dll$'
dlls="$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')"
[ -n "$dlls" ] || { echo "no import table read from $program"; exit 1; }
bad="$(printf '%s\n' "$dlls" | grep -Ev "$allowed" || true)"
if [ -n "$bad" ]; then
  echo "imports beyond Windows: $bad"
  exit 1
fi
echo "imports: $(printf '%s ' $dlls)"
