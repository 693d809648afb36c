#!/usr/bin/env bash
# cmake --install puts quba, its password, audio and decoder modules, the dancer clip,
# the PAM service, the man page, the desktop entry and XScreenSaver's files under the
# prefix (nothing outside it); the installed program links the clip into a new user's
# Windows directory and runs the saver from there. Deleting what the install manifest
# lists leaves only empty folders under the prefix, and the user's settings and Windows
# folder.
. "$(dirname "$0")/lib.sh"
: "${QUBA_BUILD_DIR:?QUBA_BUILD_DIR names the build folder}"
cmake --install "$QUBA_BUILD_DIR" --prefix "$T/prefix" >"$T/install.log" 2>&1 || fail "install: $(tail -5 "$T/install.log")"
[ -x "$T/prefix/bin/quba" ] || fail "no bin/quba"
[ -d "$T/prefix/lib/quba/system" ] || fail "no lib/quba/system"
cp "$QUBA_BUILD_DIR/install_manifest.txt" "$T/manifest"
for f in lib/quba/system/PASSWORD.CPL lib/quba/system/MPR.DLL lib/quba/quba-audio-output.so \
  lib/quba/quba-audio.so lib/quba/quba-codecs.so etc/pam.d/quba share/man/man1/quba.1.gz \
  share/applications/quba.desktop share/xscreensaver/config/quba.xml libexec/xscreensaver/quba; do
  [ -e "$T/prefix/$f" ] || fail "no $f under the prefix"
done
outside=$(grep -v "^$T/prefix/" "$T/manifest" || true)
[ -z "$outside" ] || fail "installed outside the prefix: $outside"
cmp -s "$T/prefix/share/quba/Quba.avi" "$(dirname "$0")/../../resources/Quba.avi" || fail "no share/quba/Quba.avi"

# A new user: no QUBA_WINDIR, no QUBA_SYSDIR, an empty data folder.
unset QUBA_WINDIR QUBA_SYSDIR
QUBA_BIN="$T/prefix/bin/quba"
start_display
start_quba /s
wait_window "$QUBA_PID"
[ -e "$XDG_DATA_HOME/quba/Quba.avi" ] || fail "the clip was not linked into the Windows directory"
[ ! -s "$QUBA_MESSAGE_LOG" ] || fail "message shown: $(cat "$QUBA_MESSAGE_LOG")"
xdotool key Escape
wait_exit "$QUBA_PID" 10

xargs -d '\n' rm -f <"$T/manifest"
left=$(find "$T/prefix" -not -type d)
[ -z "$left" ] || fail "after removing the manifest's files: $left"
[ -L "$XDG_DATA_HOME/quba/Quba.avi" ] || fail "the user's Windows folder went"
pass
