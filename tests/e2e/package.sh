#!/usr/bin/env bash
# The Debian package (cpack -G DEB): clean by lintian, with the configured maintainer
# and no maintainer scripts, installed into a throwaway root with dpkg --root. It holds
# the program, both password modules, its audio and decoder modules, the clip, the PAM
# service, the man page, the copyright file and changelog, the desktop entry and icons,
# and XScreenSaver's hack link and description, and depends on the shared libraries the
# program uses, libcdio's (which it loads only when needed) among them. The installed
# program links the installed clip into a new user's Windows folder (a link, not a copy)
# and runs the saver; a link left from an installation that has gone is pointed at this
# one; with the installed clip gone as well, "Quba AVI Missing. Re-install" shows.
# Purging the package leaves nothing of it in the root; the user's settings and Windows
# folder stay.
. "$(dirname "$0")/lib.sh"
: "${QUBA_BUILD_DIR:?QUBA_BUILD_DIR names the build folder}"
cpack -G DEB --config "$QUBA_BUILD_DIR/CPackConfig.cmake" -B "$T/pkg" >"$T/cpack.log" 2>&1 ||
  fail "cpack: $(tail -5 "$T/cpack.log")"
deb=$(ls "$T"/pkg/quba_*.deb)
# Clean by Debian's rules, with the maintainer the build was configured with.
lintian --fail-on error,warning "$deb" >"$T/lintian.log" 2>&1 || fail "lintian: $(grep -E '^[EW]:' "$T/lintian.log" | head -5)"
! grep -E '^[EW]:' "$T/lintian.log" || fail "lintian reports errors or warnings"
maintainer=$(sed -n 's/^QUBA_PACKAGE_MAINTAINER:STRING=//p' "$QUBA_BUILD_DIR/CMakeCache.txt")
[ -n "$maintainer" ] && [ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] ||
  fail "the package's maintainer is $(dpkg-deb -f "$deb" Maintainer), not QUBA_PACKAGE_MAINTAINER ($maintainer)"
[ -z "$(dpkg-deb -e "$deb" "$T/control" && ls "$T/control" | grep -E '^(postinst|postrm)$')" ] || fail "the package has maintainer scripts"
dpkg-deb -f "$deb" Depends | grep -q 'libfltk1.3' || fail "no dependency on the shared libraries: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -f "$deb" Depends | grep -q 'libpam0g' || fail "the modules' libraries are not among the dependencies"
# libcdio's libraries are loaded when a CD is first looked at: no link dpkg-shlibdeps sees.
for lib in libcdio19 libcdio-cdda2 libcdio-paranoia2; do
  dpkg-deb -f "$deb" Depends | grep -qE "(^|, )$lib[a-z0-9]* \(>= " ||
    fail "$lib, which the program loads when it needs it, is not among the dependencies"
done

R="$T/root"
mkdir -p "$R/var/lib/dpkg/info" "$R/var/lib/dpkg/updates"
: >"$R/var/lib/dpkg/status"
dpkg --root="$R" --force-depends --force-script-chrootless -i "$deb" >"$T/dpkg.log" 2>&1 ||
  fail "dpkg -i: $(tail -5 "$T/dpkg.log")"
for f in usr/share/doc/quba/copyright usr/share/doc/quba/changelog.gz usr/bin/quba usr/lib/quba/system/PASSWORD.CPL usr/lib/quba/system/MPR.DLL \
  usr/lib/quba/quba-audio-output.so usr/lib/quba/quba-audio.so usr/lib/quba/quba-codecs.so \
  usr/share/quba/Quba.avi etc/pam.d/quba usr/share/man/man1/quba.1.gz \
  usr/share/applications/quba.desktop usr/share/xscreensaver/config/quba.xml; do
  [ -f "$R/$f" ] || fail "the package did not install /$f"
done
[ "$(readlink -f "$R/usr/libexec/xscreensaver/quba")" = "$(readlink -f "$R/usr/bin/quba")" ] ||
  fail "the hack link does not lead to the program"
grep -q '^Exec=quba /c$' "$R/usr/share/applications/quba.desktop" || fail "the desktop entry opens no dialog"
grep -qx 'Icon=quba' "$R/usr/share/applications/quba.desktop" && grep -qx 'StartupWMClass=Quba' "$R/usr/share/applications/quba.desktop" ||
  fail "the desktop entry names no icon or window class"
for size in 16 32 48; do
  [ "$(identify -format '%wx%h' "$R/usr/share/icons/hicolor/${size}x$size/apps/quba.png" 2>&1)" = "${size}x$size" ] ||
    fail "no $size-pixel icon in the hicolor theme"
done
zcat "$R/usr/share/man/man1/quba.1.gz" | man -l - >/dev/null 2>&1 || zcat "$R/usr/share/man/man1/quba.1.gz" | grep -q '^\.SH FILES' ||
  fail "the man page is not one"

# A new user of the installed program.
unset QUBA_WINDIR QUBA_SYSDIR
QUBA_BIN="$R/usr/bin/quba"
start_display
start_quba /s
wait_window "$QUBA_PID"
clip="$XDG_DATA_HOME/quba/Quba.avi"
[ -L "$clip" ] && [ "$(readlink "$clip")" = "$R/usr/share/quba/Quba.avi" ] ||
  fail "the Windows folder's clip is no link to the installed one: $(ls -l "$clip" 2>&1)"
[ ! -s "$QUBA_MESSAGE_LOG" ] || fail "message shown: $(cat "$QUBA_MESSAGE_LOG")"
# The sound layer starts beside the window: its module is the installed one.
module=$(readlink -f "$R/usr/lib/quba/quba-audio.so")
for _ in $(seq 50); do grep -q "$module" "/proc/$QUBA_PID/maps" && break; sleep 0.1; done
grep -q "$module" "/proc/$QUBA_PID/maps" || fail "the installed program does not run its installed audio module"
xdotool key Escape
wait_exit "$QUBA_PID" 10

# A link from an installation that has gone: pointed at this one.
ln -sfn "$T/gone/share/quba/Quba.avi" "$clip"
run_quba 5 /p 1
[ "$(readlink "$clip")" = "$R/usr/share/quba/Quba.avi" ] || fail "the stale link was kept: $(readlink "$clip")"

# The installed clip gone too: the saver says so and ends.
mv "$R/usr/share/quba/Quba.avi" "$T/Quba.avi.away"
run_quba 10 /s
grep -qx 'Quba AVI Missing. Re-install' "$QUBA_MESSAGE_LOG" || fail "no message without any clip"
mv "$T/Quba.avi.away" "$R/usr/share/quba/Quba.avi"

mkdir -p "$XDG_CONFIG_HOME/quba"
echo "settings" >"$XDG_CONFIG_HOME/quba/keep"
dpkg --root="$R" --force-depends --force-script-chrootless -P quba >>"$T/dpkg.log" 2>&1 ||
  fail "dpkg -P: $(tail -5 "$T/dpkg.log")"
left=$(cd "$R" && find . -mindepth 1 -not -path './var/lib/dpkg*' -not -path ./var -not -path ./var/lib | sort)
echo "left in the root after purging: ${left:-nothing}"
[ -z "$left" ] || fail "the package left: $left"
[ -f "$XDG_CONFIG_HOME/quba/keep" ] && [ -L "$clip" ] || fail "the user's settings or Windows folder went"
pass
