# Debian source packages through an apt configuration of our own (the system's lists
# stay as they are): sourced by scripts/windows.sh.
#
# Needs: $cache (the Windows cache folder). Gives: win_apt (apt-get with our
# configuration), win_source_version PKG, win_fetch_source PKG DEST_PARENT (prints the
# unpacked folder).

win_apt_dir="$cache/apt"

win_apt_setup() {
  mkdir -p "$win_apt_dir/lists/partial" "$win_apt_dir/cache/archives/partial" "$win_apt_dir/parts"
  # Only source entries, from the same suites the system installs from.
  cat >"$win_apt_dir/sources.list.tmp" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
EOF
  mv "$win_apt_dir/sources.list.tmp" "$win_apt_dir/sources.list"
}

win_apt() {
  apt-get -q \
    -o Dir::Etc::SourceList="$win_apt_dir/sources.list" \
    -o Dir::Etc::SourceParts="$win_apt_dir/parts" \
    -o Dir::State::Lists="$win_apt_dir/lists" \
    -o Dir::Cache="$win_apt_dir/cache" \
    -o Dir::State::status=/var/lib/dpkg/status \
    -o APT::Sandbox::User="$(id -un)" \
    -o Debug::NoLocking=1 \
    "$@"
}

# Refreshes the source lists; with no network, the lists of an earlier run serve.
win_apt_update() {
  win_apt_setup
  if ! win_apt update >"$win_apt_dir/update.log" 2>&1; then
    if ls "$win_apt_dir/lists/"*Sources* >/dev/null 2>&1; then
      echo "windows: apt update failed; using the source lists of an earlier run" >&2
    else
      cat "$win_apt_dir/update.log" >&2
      return 1
    fi
  fi
}

# The versions of a source package the lists offer, newest first.
win_source_versions() {
  win_apt_cache_showsrc "$1" | awk '/^Version: /{print $2}' | sort -rVu
}

win_apt_cache_showsrc() {
  apt-cache \
    -o Dir::Etc::SourceList="$win_apt_dir/sources.list" \
    -o Dir::Etc::SourceParts="$win_apt_dir/parts" \
    -o Dir::State::Lists="$win_apt_dir/lists" \
    -o Dir::Cache="$win_apt_dir/cache" \
    -o Dir::State::status=/var/lib/dpkg/status \
    showsrc --only-source "$1" 2>/dev/null
}

# A version's epoch ("7:5.1.9") has no colon in the folder's name: make and
# autoconf's search paths split on it.
win_source_dir() {
  echo "$1/$2-${3//:/_}"
}

# Unpacks the newest version of PKG that the archive hands out under
# PARENT/PKG-VERSION (kept between runs while the version stays); a version the lists
# name but the archive no longer holds (a security update's source can be missing
# from a mirror) gives way to the next one. Prints "VERSION DIR".
win_fetch_source() {
  local pkg="$1" parent="$2" version dest dir
  local versions
  versions="$(win_source_versions "$pkg")"
  [ -n "$versions" ] || { echo "windows: the lists name no source package $pkg" >&2; return 1; }
  for version in $versions; do
    dest="$(win_source_dir "$parent" "$pkg" "$version")"
    if [ -f "$dest/.unpacked" ]; then echo "$version $dest/src"; return; fi
  done
  for version in $versions; do
    dest="$(win_source_dir "$parent" "$pkg" "$version")"
    rm -rf "$dest"
    mkdir -p "$dest"
    if (cd "$dest" && win_apt source --only-source "$pkg=$version" >fetch.log 2>&1); then
      dir="$(find "$dest" -mindepth 1 -maxdepth 1 -type d | head -n1)"
      mv "$dir" "$dest/src"
      rm -f "$dest"/*.tar.* "$dest"/*.dsc "$dest"/*.diff.gz
      touch "$dest/.unpacked"
      echo "$version $dest/src"
      return
    fi
    echo "windows: $pkg $version is not in the archive; trying an older version" >&2
    rm -rf "$dest"
  done
  echo "windows: could not fetch any source of $pkg" >&2
  return 1
}
