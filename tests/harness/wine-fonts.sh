#!/usr/bin/env bash
# Source it, then call vimo_install_wine_fonts PREFIX [command that runs a program as the prefix's
# owner] while the prefix is made, before the caller waits for its wineserver to end: puts the
# fonts of Debian's fonts-wine (Tahoma, Marlett and the rest that Windows has) into the prefix's
# Fonts folder, where Wine takes them from (not from where the package leaves them). Without them
# the title-bar buttons draw as letters and dialogs are laid out with the metrics of another font.
#
# The product's own windows ask for Segoe UI, which no Debian package has. Wine would draw them in
# DejaVu Sans, wider than both (the settings dialog's hint: 651 px, 609 px in Tahoma); the prefix
# names Tahoma, a font of Windows itself, as its substitute, as Windows does for MS Shell Dlg.
vimo_install_wine_fonts() {
  local prefix="${1:?Wine prefix}" font
  shift
  local owner=("$@") fonts="$prefix/drive_c/windows/Fonts"
  [ -d /usr/share/wine/fonts ] || return 0
  mkdir -p "$fonts"
  for font in /usr/share/wine/fonts/*; do
    [ -f "$font" ] && cp "$font" "$fonts/"
  done
  DISPLAY= "${owner[@]}" wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
    /v 'Segoe UI' /d Tahoma /f >/dev/null 2>&1 9>&- || true
}
