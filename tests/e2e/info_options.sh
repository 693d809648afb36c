#!/usr/bin/env bash
# --help and -h print the usage with the modes, --version and -v the version of the
# version resource, on standard output with status 0 and no display; -V still runs the
# saver (here: no display to run it on).
. "$(dirname "$0")/lib.sh"
unset DISPLAY
version=$(sed -n 's/^VALUE FileVersion "\(.*\)"$/\1/p' "$(dirname "$0")/../../resources/version.txt")
[ -n "$version" ] || fail "no FileVersion in the version resource"
for arg in --help -h --version -v; do
  set +e
  "$QUBA_BIN" "$arg" >"$T/out" 2>"$T/err"
  status=$?
  set -e
  [ "$status" = 0 ] || fail "quba $arg ended with $status: $(cat "$T/err")"
  [ ! -s "$T/err" ] || fail "quba $arg wrote on standard error: $(cat "$T/err")"
  case $arg in
  *h*)
    grep -q '^Usage: quba' "$T/out" || fail "quba $arg printed no usage: $(head -3 "$T/out")"
    for mode in /c /s /p /a --root --window-id; do
      grep -q -- "$mode" "$T/out" || fail "the usage of quba $arg does not name $mode"
    done ;;
  *)
    [ "$(head -1 "$T/out")" = "quba $version" ] || fail "quba $arg printed: $(head -1 "$T/out")" ;;
  esac
done
set +e
"$QUBA_BIN" -V >"$T/out" 2>&1
status=$?
set -e
[ "$status" != 0 ] && grep -q 'cannot open display' "$T/out" || fail "quba -V did not try to run the saver: $status $(cat "$T/out")"
pass
