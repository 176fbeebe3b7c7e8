#!/usr/bin/env bash
# Source it, then call vimo_install_wine_fonts PREFIX: puts the fonts of Debian's fonts-wine
# (Tahoma, Marlett and the rest that Windows has) into the prefix's Fonts folder. Wine takes
# them from there, not from where the package leaves them; without them the title-bar buttons
# draw as letters and dialogs are laid out with another font's metrics.
vimo_install_wine_fonts() {
  local fonts="${1:?Wine prefix}/drive_c/windows/Fonts" font
  [ -d /usr/share/wine/fonts ] || return 0
  mkdir -p "$fonts"
  for font in /usr/share/wine/fonts/*; do
    [ -f "$font" ] && ! cmp -s "$font" "$fonts/${font##*/}" && cp "$font" "$fonts/"
  done
  return 0
}
