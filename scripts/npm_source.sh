# Sourced by the fetch scripts. fetch_npm_source NAME PACKAGE TARBALL SHA512 DEST UNPACK
# packs PACKAGE from the npm registry, checks the tarball TARBALL against the
# pinned base64 SHA512 (npm's integrity value), and calls the function UNPACK
# with the tarball and a scratch folder; UNPACK leaves the source tree in
# "$2/out", which then replaces DEST. A stamp in DEST holds the digest, so a
# source already in place is not fetched again.
fetch_npm_source() {
  local name="$1" package="$2" tarball="$3" sha512="$4" dest="$5" unpack="$6"
  local stamp="$dest/.tolvarin-source"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sha512" ]; then
    return 0
  fi
  # Global, so that the exit trap still finds it after the function returns.
  npm_source_work="$(mktemp -d)"
  trap 'rm -rf "$npm_source_work"' EXIT
  local work="$npm_source_work"
  # The pinned digest decides, so a tarball already in npm's cache is taken
  # without asking the registry again.
  (cd "$work" && npm pack --silent --prefer-offline "$package" >/dev/null)
  local got
  got="$(openssl dgst -sha512 -binary "$work/$tarball" | base64 -w0)"
  if [ "$got" != "$sha512" ]; then
    echo "$name: checksum mismatch for $tarball" >&2
    exit 1
  fi
  mkdir -p "$work/scratch"
  "$unpack" "$work/$tarball" "$work/scratch"
  rm -rf "$dest"
  mkdir -p "$(dirname "$dest")"
  mv "$work/scratch/out" "$dest"
  echo "$sha512" > "$stamp"
  echo "$name: source unpacked into ${dest#"$here/"}"
}
