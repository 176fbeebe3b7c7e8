#!/usr/bin/env bash
# Builds Windows' tar.exe (libarchive's bsdtar) for Windows x64 from Debian's source packages:
# zlib static, then libarchive with only bsdtar, static, without optional libraries, so that the
# result imports only Windows' own DLLs. Usage: build-bsdtar.sh <work folder> <output exe>
# Needs a deb-src entry (scripts/install-prereqs.sh adds one) and the mingw-w64 toolchain.
set -euo pipefail
work="$(mkdir -p "${1:?work folder}" && cd "$1" && pwd)"
output="${2:?output exe}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
jobs="${VIMO_BSDTAR_JOBS:-6}"
cd "$work"
rm -rf src && mkdir src && cd src
# the newest source in the deb-src entries that the mirror still serves (bookworm: libarchive
# 3.6.2, zlib 1.2.13); an index can name a version that its pool no longer holds
fetch_source() {
  local version
  # source indexes missing (the entry is there, the lists were never fetched or were cleaned)
  [ -n "$(apt-cache showsrc "$1" 2>/dev/null)" ] || apt-get update -qq
  for version in $(apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -u -r -V); do
    apt-get source -qq --download-only "$1=$version" >>"$work/apt-source.log" 2>&1 && return 0
  done
  echo "no source of $1 could be fetched (see $work/apt-source.log)" >&2
  return 1
}
fetch_source libarchive
fetch_source zlib
# apt has checked every file against the signed source index already
dpkg-source -x --no-check "$(ls libarchive_*.dsc | head -n1)" libarchive >/dev/null
dpkg-source -x --no-check "$(ls zlib_*.dsc | head -n1)" zlib >/dev/null

prefix="$work/zlib-install"
(cd zlib && CHOST=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar \
   RANLIB=x86_64-w64-mingw32-ranlib ./configure --static --prefix="$prefix" >/dev/null &&
 make -j "$jobs" libz.a >/dev/null &&
 mkdir -p "$prefix/include" "$prefix/lib" && cp zlib.h zconf.h "$prefix/include" &&
 cp libz.a "$prefix/lib")

off=()
for option in ENABLE_CPIO ENABLE_CAT ENABLE_TEST ENABLE_TAR_SHARED ENABLE_CPIO_SHARED \
              ENABLE_CAT_SHARED ENABLE_NETTLE ENABLE_OPENSSL ENABLE_LIBB2 ENABLE_LZ4 ENABLE_LZO \
              ENABLE_LZMA ENABLE_ZSTD ENABLE_BZip2 ENABLE_LIBXML2 ENABLE_EXPAT ENABLE_PCREPOSIX \
              ENABLE_ACL ENABLE_XATTR ENABLE_ICONV ENABLE_INSTALL; do
  off+=("-D$option=OFF")
done
cmake -S libarchive -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_CROSSCOMPILING_EMULATOR= \
  -DENABLE_TAR=ON -DENABLE_ZLIB=ON -DENABLE_CNG=ON -DPOSIX_REGEX_LIB=NONE "${off[@]}" \
  -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
  -DCMAKE_EXE_LINKER_FLAGS="-static -static-libgcc" >/dev/null
cmake --build build -j "$jobs" --target bsdtar >/dev/null
mkdir -p "$(dirname "$output")"
cp build/bin/bsdtar.exe "$output.part"
mv "$output.part" "$output"
cd "$work" && rm -rf src zlib-install  # sources and objects: about 50 MB, never needed again
