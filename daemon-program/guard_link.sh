#!/bin/sh
# Runs the guard program's link with zlib and ICU taken from their static
# archives where the line names their shared objects: the static archives
# sit beside the shared ones, and the guard then loads only the C library.
# Any other argument passes through unchanged.
for arg do
  shift
  case "$arg" in
    */libz.so|*/libicuuc.so|*/libicudata.so)
      archive="${arg%.so}.a"
      if [ -f "$archive" ]; then arg="$archive"; fi ;;
  esac
  set -- "$@" "$arg"
done
exec "$@"
