#!/bin/sh
# Runs a program's link with the named libraries taken from their static
# archives where the link line names their shared objects: the static
# archives sit beside the shared ones. The names come first, then "--", then
# the link command; any other argument passes through unchanged.
#
#   static_link.sh z icuuc icudata -- c++ ... /usr/lib/.../libicuuc.so ...
names=" "
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
  names="$names$1 "
  shift
done
shift
for arg do
  shift
  case "$arg" in
    */lib*.so)
      lib="${arg##*/lib}"
      lib="${lib%.so}"
      archive="${arg%.so}.a"
      case "$names" in
        *" $lib "*) if [ -f "$archive" ]; then arg="$archive"; fi ;;
      esac ;;
  esac
  set -- "$@" "$arg"
done
exec "$@"
