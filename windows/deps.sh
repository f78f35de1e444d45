# How each dependency is cross-built for x86_64-w64-mingw32 from its Debian source:
# sourced by scripts/windows.sh. Each build_NAME runs in a fresh build folder ($work)
# with the source in $src and installs into $prefix. Everything is static except
# FFmpeg's libraries, which ffmpeg.exe, ffprobe.exe and Corvane share as DLLs.

# In build order: a package comes after those it needs.
WIN_DEPS=(googletest zlib x264 freetype fribidi harfbuzz libffi pcre2 glib2.0 re2 uchardet nlohmann-json3 kissfft expat
  fontconfig libass ffmpeg libsodium)

# What the Windows tests of scripts/test.sh need so far.
WIN_TEST_DEPS=(googletest)

win_host=x86_64-w64-mingw32
win_jobs="${CORVANE_WINDOWS_JOBS:-2}"

win_env() {
  export CC="$win_host-gcc-posix" CXX="$win_host-g++-posix" AR="$win_host-ar" RANLIB="$win_host-ranlib"
  export NM="$win_host-nm" STRIP="$win_host-strip" WINDRES="$win_host-windres" RC="$win_host-windres"
  export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:$prefix/share/pkgconfig" PKG_CONFIG_PATH=""
  export CORVANE_WINDOWS_PREFIX="$prefix"
  export CFLAGS="-O2" CXXFLAGS="-O2" CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
}

# No exe_wrapper: a C++ test program would need the compiler's DLLs on Wine's path,
# and no recipe has to run what it builds.
win_meson_cross() {
  cat >"$prefix/meson-cross.ini" <<EOF
[binaries]
c = '$win_host-gcc-posix'
cpp = '$win_host-g++-posix'
ar = '$win_host-ar'
strip = '$win_host-strip'
windres = '$win_host-windres'
pkgconfig = 'pkg-config'

[properties]
pkg_config_libdir = '$prefix/lib/pkgconfig:$prefix/share/pkgconfig'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
}

win_meson() {
  local srcdir="$1"
  shift
  meson setup "$work/b" "$srcdir" --cross-file "$prefix/meson-cross.ini" --prefix "$prefix" --libdir lib \
    --buildtype release --default-library static --wrap-mode nodownload "$@" >"$work/configure.log" 2>&1 ||
    { tail -n 40 "$work/configure.log" >&2; return 1; }
  ninja -C "$work/b" -j "$win_jobs" install >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; return 1; }
}

win_cmake() {
  local srcdir="$1"
  shift
  cmake -S "$srcdir" -B "$work/b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$windows_dir/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >"$work/configure.log" 2>&1 ||
    { tail -n 40 "$work/configure.log" >&2; return 1; }
  ninja -C "$work/b" -j "$win_jobs" install >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; return 1; }
}

win_configure() {
  local srcdir="$1"
  shift
  mkdir -p "$work/b"
  (cd "$work/b" && "$srcdir/configure" --host="$win_host" --prefix="$prefix" "$@") >"$work/configure.log" 2>&1 ||
    { tail -n 40 "$work/configure.log" >&2; tail -n 40 "$work/b/config.log" >&2 2>/dev/null; return 1; }
  make -C "$work/b" -j "$win_jobs" >"$work/build.log" 2>&1 && make -C "$work/b" install >>"$work/build.log" 2>&1 ||
    { tail -n 40 "$work/build.log" >&2; return 1; }
}

build_zlib() {
  # Debian's source drops zlib's Windows makefiles; the library is its fifteen C files.
  cp -a "$src/." "$work/"
  local f
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees uncompr zutil; do
    "$CC" -O2 -c "$work/$f.c" -o "$work/$f.o" || return 1
  done
  "$AR" rcs "$work/libz.a" "$work"/*.o
  install -D -m644 "$work/libz.a" "$prefix/lib/libz.a"
  install -D -m644 "$work/zlib.h" "$prefix/include/zlib.h"
  install -D -m644 "$work/zconf.h" "$prefix/include/zconf.h"
  mkdir -p "$prefix/lib/pkgconfig"
  local version
  version="$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$work/zlib.h")"
  printf 'prefix=%s\nName: zlib\nDescription: zlib compression\nVersion: %s\nLibs: -L${prefix}/lib -lz\nCflags: -I${prefix}/include\n' \
    "$prefix" "$version" >"$prefix/lib/pkgconfig/zlib.pc"
}

build_x264() {
  cp -a "$src/." "$work/"
  (cd "$work" && ./configure --host="$win_host" --cross-prefix="$win_host-" --prefix="$prefix" --enable-static \
    --disable-cli --disable-opencl --disable-lavf --disable-swscale --disable-ffms --disable-gpac --disable-lsmash) \
    >"$work/configure.log" 2>&1 || { tail -n 20 "$work/configure.log" >&2; return 1; }
  make -C "$work" -j "$win_jobs" >"$work/build.log" 2>&1 && make -C "$work" install-lib-static >>"$work/build.log" 2>&1 ||
    { tail -n 30 "$work/build.log" >&2; return 1; }
}

build_freetype() {
  # Without HarfBuzz (which is built on FreeType) and without PNG and Brotli.
  win_cmake "$src" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON \
    -DFT_DISABLE_BROTLI=ON
}

build_fribidi() {
  win_meson "$src" -Ddocs=false
}

build_harfbuzz() {
  win_meson "$src" -Dfreetype=enabled -Dglib=disabled -Dgobject=disabled -Dcairo=disabled -Dchafa=disabled \
    -Dicu=disabled -Dgraphite2=disabled -Dtests=disabled -Dintrospection=disabled -Ddocs=disabled \
    -Dbenchmark=disabled -Dexperimental_api=false
}

build_libass() {
  # Fonts come from DirectWrite (the system's font list); no fontconfig in libass.
  win_configure "$src" --enable-static --disable-shared --disable-fontconfig --enable-directwrite \
    --disable-require-system-font-provider --disable-test --disable-profile --disable-fuzz
}

# FFmpeg with exactly what Corvane's commands, its media reading and its tests use.
build_ffmpeg() {
  local list=(
    --enable-protocol=file,pipe
    --enable-demuxer=matroska,mov,avi,flv,mpegts,asf,ass,srt,webvtt,wav,flac,mp3,aac,h264,hevc,image2,image_png_pipe,mjpeg,concat,pcm_s16le,pcm_f32le,ogg
    --enable-muxer=matroska,webm,mp4,mov,ipod,ass,srt,webvtt,wav,flac,image2,mjpeg,null,pcm_s16le,pcm_f32le,rawvideo,framemd5,md5,avi,mpegts,adts
    --enable-decoder=h264,hevc,mpeg4,mpeg2video,mjpeg,png,rawvideo,vp8,vp9,av1,aac,mp3,mp2,ac3,eac3,flac,opus,vorbis,pcm_s16le,pcm_s24le,pcm_f32le,pcm_s16be,ass,ssa,srt,subrip,webvtt,movtext,dvdsub,pgssub,wmv2,wmav2,msmpeg4v3
    --enable-encoder=libx264,mpeg4,aac,flac,pcm_s16le,pcm_f32le,ass,ssa,srt,subrip,webvtt,movtext,png,mjpeg,rawvideo,wrapped_avframe
    --enable-parser=h264,hevc,mpeg4video,mpegvideo,aac,mpegaudio,ac3,flac,opus,vorbis,png,mjpeg,vp8,vp9,av1
    --enable-bsf=h264_mp4toannexb,hevc_mp4toannexb,aac_adtstoasc,extract_extradata,null
    --enable-filter=subtitles,ass,scale,fps,tile,adelay,atrim,trim,loudnorm,aresample,aformat,format,null,anull,copy,setpts,asetpts,testsrc,testsrc2,color,sine,anullsrc,noise,pan,volume,amix,concat,split,asplit,pad,crop,select,showinfo,overlay,hflip,vflip,transpose,setsar,setdar,scale2ref
    --enable-indev=lavfi
  )
  mkdir -p "$work/b"
  (cd "$work/b" && "$src/configure" --prefix="$prefix" --target-os=mingw32 --arch=x86_64 \
    --cross-prefix="$win_host-" --cc="$CC" --cxx="$CXX" --enable-cross-compile --pkg-config=pkg-config \
    --pkg-config-flags=--static --extra-cflags="-I$prefix/include" --extra-ldflags="-L$prefix/lib -static-libgcc" \
    --enable-shared --disable-static --enable-gpl --disable-autodetect --enable-w32threads --enable-zlib \
    --enable-libx264 --enable-libass --enable-libfreetype --enable-libfribidi \
    --disable-doc --disable-debug --disable-everything --disable-network --enable-avfilter --enable-swscale \
    --enable-swresample --enable-avdevice "${list[@]}") >"$work/configure.log" 2>&1 ||
    { tail -n 20 "$work/configure.log" >&2; tail -n 30 "$work/b/ffbuild/config.log" >&2; return 1; }
  make -C "$work/b" -j "$win_jobs" >"$work/build.log" 2>&1 && make -C "$work/b" install >>"$work/build.log" 2>&1 ||
    { tail -n 30 "$work/build.log" >&2; return 1; }
  # What the installer's licence page names.
  install -D -m644 "$src/COPYING.GPLv2" "$prefix/share/ffmpeg-licence/COPYING.GPLv2"
  install -D -m644 "$src/LICENSE.md" "$prefix/share/ffmpeg-licence/LICENSE.md"
}

build_expat() {
  # Debian's security patches test `#if XML_DTD == 1`, which the autotools build defines
  # and CMake's template leaves empty.
  cp -a "$src/expat" "$work/s"
  sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$work/s/expat_config.h.cmake"
  win_cmake "$work/s" -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF \
    -DEXPAT_BUILD_DOCS=OFF -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_FUZZERS=OFF
}

build_fontconfig() {
  win_configure "$src" --enable-static --disable-shared --disable-docs --disable-nls --disable-cache-build \
    --disable-iconv --with-default-fonts=WINDOWSFONTDIR --with-cache-dir=LOCAL_APPDATA_FONTCONFIG_CACHE
}

build_libffi() {
  win_configure "$src" --enable-static --disable-shared --disable-docs --disable-multi-os-directory
}

build_pcre2() {
  win_cmake "$src" -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_JIT=OFF
}

# GLib's message catalogues are not used by Corvane: a libintl of identity functions
# stands in for gettext's (the fallback GLib names is downloaded, which we cannot do).
win_intl_stub() {
  cat >"$prefix/include/libintl.h" <<'EOF'
#pragma once
#include <locale.h>
/* gettext's header gives Windows this category; a real one keeps setlocale() valid. */
#ifndef LC_MESSAGES
#define LC_MESSAGES LC_CTYPE
#endif
#ifdef __cplusplus
extern "C" {
#endif
/* The format checks of GLib's build see through the translations. */
#define WIN_INTL_FMT(n) __attribute__((format_arg(n)))
char* gettext(const char* msgid) WIN_INTL_FMT(1);
char* dgettext(const char* domain, const char* msgid) WIN_INTL_FMT(2);
char* dcgettext(const char* domain, const char* msgid, int category) WIN_INTL_FMT(2);
char* ngettext(const char* msgid, const char* plural, unsigned long n) WIN_INTL_FMT(1) WIN_INTL_FMT(2);
char* dngettext(const char* domain, const char* msgid, const char* plural, unsigned long n) WIN_INTL_FMT(2) WIN_INTL_FMT(3);
char* dcngettext(const char* domain, const char* msgid, const char* plural, unsigned long n, int category) WIN_INTL_FMT(2) WIN_INTL_FMT(3);
char* textdomain(const char* domain);
char* bindtextdomain(const char* domain, const char* dir);
char* bind_textdomain_codeset(const char* domain, const char* codeset);
#ifdef __cplusplus
}
#endif
EOF
  cat >"$work/intl.c" <<'EOF'
#include <libintl.h>
char* gettext(const char* m) { return (char*)m; }
char* dgettext(const char* d, const char* m) { (void)d; return (char*)m; }
char* dcgettext(const char* d, const char* m, int c) { (void)d; (void)c; return (char*)m; }
char* ngettext(const char* m, const char* p, unsigned long n) { return (char*)(n == 1 ? m : p); }
char* dngettext(const char* d, const char* m, const char* p, unsigned long n) { (void)d; return (char*)(n == 1 ? m : p); }
char* dcngettext(const char* d, const char* m, const char* p, unsigned long n, int c) { (void)d; (void)c; return (char*)(n == 1 ? m : p); }
char* textdomain(const char* d) { return (char*)(d ? d : "messages"); }
char* bindtextdomain(const char* d, const char* dir) { (void)d; return (char*)dir; }
char* bind_textdomain_codeset(const char* d, const char* c) { (void)d; return (char*)c; }
EOF
  "$CC" -O2 -I"$prefix/include" -c "$work/intl.c" -o "$work/intl.o" && "$AR" rcs "$prefix/lib/libintl.a" "$work/intl.o"
}

build_glib2.0() {
  win_intl_stub
  # Meson's own look-up of libintl sees the prefix through the compiler's search paths.
  LIBRARY_PATH="$prefix/lib" CPATH="$prefix/include" win_meson "$src" -Dtests=false -Dinstalled_tests=false -Dnls=disabled -Dman=false -Dgtk_doc=false \
    -Dlibmount=disabled -Dselinux=disabled -Dxattr=false -Dsysprof=disabled -Dglib_debug=disabled \
    -Dlibelf=disabled -Dc_link_args="-L$prefix/lib" -Dc_args="-I$prefix/include"
  # GLib carries win-iconv and exports its iconv functions: Corvane's conversions use them.
  cat >"$prefix/include/iconv.h" <<'EOF'
#pragma once
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef void* iconv_t;
iconv_t iconv_open(const char* tocode, const char* fromcode);
int iconv_close(iconv_t cd);
size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft);
#ifdef __cplusplus
}
#endif
EOF
}

build_re2() {
  # Debian's source drops the generated Unicode and Perl class tables; they are made
  # again from Debian's unicode-data, as Debian's own build does.
  cp -a "$src/." "$work/s"
  (cd "$work/s" && perl re2/make_perl_groups.pl >re2/perl_groups.cc &&
    python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc &&
    python3 re2/make_unicode_groups.py >re2/unicode_groups.cc)
  win_cmake "$work/s" -DRE2_BUILD_TESTING=OFF
  # The Debian release's CMake build writes no pkg-config file.
  if [ ! -f "$prefix/lib/pkgconfig/re2.pc" ]; then
    mkdir -p "$prefix/lib/pkgconfig"
    printf 'prefix=%s\nName: re2\nDescription: RE2 regular expressions\nVersion: 9.0.0\nLibs: -L${prefix}/lib -lre2\nCflags: -I${prefix}/include\n' \
      "$prefix" >"$prefix/lib/pkgconfig/re2.pc"
  fi
}

build_uchardet() {
  win_cmake "$src" -DBUILD_BINARY=OFF -DBUILD_STATIC=ON
}

build_nlohmann-json3() {
  win_cmake "$src" -DJSON_BuildTests=OFF -DJSON_Install=ON
}

build_kissfft() {
  # Its CMake file sets the GNU install folders only on Unix: headers and pkg-config
  # paths would go to the root otherwise.
  win_cmake "$src" -DCMAKE_INSTALL_INCLUDEDIR=include -DCMAKE_INSTALL_BINDIR=bin -DKISSFFT_DATATYPE=float -DKISSFFT_STATIC=ON -DKISSFFT_TEST=OFF -DKISSFFT_TOOLS=OFF \
    -DKISSFFT_PKGCONFIG=ON -DKISSFFT_OPENMP=OFF
}

build_libsodium() {
  # Debian's source carries no configure script; it is made as Debian's build makes it.
  cp -a "$src/." "$work/s"
  (cd "$work/s" && autoreconf -fi) >"$work/autoreconf.log" 2>&1 || { tail -n 20 "$work/autoreconf.log" >&2; return 1; }
  win_configure "$work/s" --enable-static --disable-shared --disable-dependency-tracking
}

build_googletest() {
  win_cmake "$src" -DBUILD_GMOCK=ON -Dgtest_force_shared_crt=OFF
}
