#!/usr/bin/env bash
# Makes an update package of a built program: the program file named
# tolvarin-<version>-linux-<arch>, its minisign signature, and the manifest
# the update endpoint answers with for it.
#
#   scripts/sign_update.sh <program> <version> <minisign secret key> <download address> [output folder]
#
# The signature's trusted comment names the package ("file:<name>"), and the
# updater installs a package only when that name is the one of the version
# it was offered and of its own processor: a manifest is not signed, so the
# name is what stops an older release, or one for another processor, from
# being passed off as this one. A leading "v" of the version is dropped, as
# the updater drops it from a manifest. The processor is read from the program's
# ELF header. The manifest goes to standard output and to <name>.json.
set -euo pipefail

if [ "$#" -lt 4 ]; then
  echo "usage: $0 <program> <version> <minisign secret key> <download address> [output folder]" >&2
  exit 2
fi
program="$1" version="${2#v}" key="$3" base="${4%/}" out="${5:-dist}"

if [ "$(head -c 4 "$program" | od -An -c | tr -d ' ')" != '177ELF' ]; then
  echo "$program is not an ELF program" >&2
  exit 1
fi
machine="$(od -An -t u2 -j 18 -N 2 "$program" | tr -d ' ')"
case "$machine" in
  62) arch=x86_64 ;;
  183) arch=aarch64 ;;
  *) echo "$program is built for a processor the updater does not serve (ELF machine $machine)" >&2; exit 1 ;;
esac

name="tolvarin-$version-linux-$arch"
mkdir -p "$out"
cp "$program" "$out/$name"
chmod 0755 "$out/$name"
minisign -S -s "$key" -m "$out/$name" -x "$out/$name.minisig" \
  -t "timestamp:$(date +%s)	file:$name"
signature="$(base64 -w0 "$out/$name.minisig")"
printf '{"version":"%s","url":"%s/%s","signature":"%s"}\n' "$version" "$base" "$name" "$signature" \
  | tee "$out/$name.json"
