#!/bin/sh
# Stand-in for the user's browser under Wine: registered as HKCU\Software\Wine\WineBrowser
# "Browsers", it is started with the address to open and appends it as one line to
# $VIMO_BROWSER_RECORD (a Linux path), or else to browser.record.txt beside this script. Wine's
# launcher does not hand the opening program's environment on, so tests use the default and
# look for a line of their own (an address with a unique part) rather than emptying the file.
record="${VIMO_BROWSER_RECORD:-$(dirname "$0")/browser.record.txt}"
printf '%s\n' "$*" >>"$record"
