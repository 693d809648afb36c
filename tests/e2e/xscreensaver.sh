#!/usr/bin/env bash
# Debian's XScreenSaver runs the installed hack: with quba installed under a prefix and
# the hack folder on PATH, "xscreensaver-command -activate" starts "quba --root" inside
# the daemon's window (the picture and the dancer on the screen, the default song
# written), and deactivating kills it with SIGTERM: it ends at once and deletes the song.
# XScreenSaver launches no hacks for root, so as root the daemon and the hack run as the
# user nobody.
. "$(dirname "$0")/lib.sh"
: "${QUBA_BUILD_DIR:?QUBA_BUILD_DIR names the build folder}"
command -v xscreensaver >/dev/null || { echo "skip: xscreensaver is not installed"; E2E_OK=1; exit 0; }
chmod 755 "$T"
cmake --install "$QUBA_BUILD_DIR" --prefix "$T/prefix" >"$T/install.log" 2>&1 || fail "install: $(tail -5 "$T/install.log")"
U="$T/user"
mkdir -p "$U/run"
chmod 700 "$U/run"
printf 'mode: one\nselected: 0\nlock: False\nsplash: False\nfade: False\nunfade: False\nprograms: quba --root \\n\n' >"$U/.xscreensaver"
as_user=()
if [ "$(id -u)" = 0 ]; then
  chown -R nobody "$U"
  as_user=(runuser -u nobody --)
fi
start_display
# The daemon and its commands as the user, with its own folders.
user_env=(env -u QUBA_WINDIR -u QUBA_SYSDIR -u TMPDIR DISPLAY="$DISPLAY" HOME="$U" XDG_DATA_HOME="$U/data" XDG_CONFIG_HOME="$U/config"
  XDG_RUNTIME_DIR="$U/run" QUBA_ERROR_LOG="$U/error.log" QUBA_MESSAGE_LOG="$U/message.log"
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$U/sound.raw" SDL_DISKAUDIODELAY=0
  PATH="$T/prefix/libexec/xscreensaver:$PATH")
"${as_user[@]}" "${user_env[@]}" xscreensaver -no-splash -verbose >"$T/xscreensaver.log" 2>&1 &
E2E_PIDS+=($!)
for i in $(seq 50); do
  "${as_user[@]}" "${user_env[@]}" xscreensaver-command -version >/dev/null 2>&1 && break
  sleep 0.2
done
"${as_user[@]}" "${user_env[@]}" xscreensaver-command -activate >>"$T/xscreensaver.log" 2>&1 || fail "activate: $(tail -3 "$T/xscreensaver.log")"
hack=
for i in $(seq 100); do
  # Ours among any others on the machine: the one with this case's HOME.
  hack=
  for p in $(pgrep -f '^quba --root' || true); do
    tr '\0' '\n' </proc/"$p"/environ 2>/dev/null | grep -qx "HOME=$U" && hack=$p
  done
  [ -n "$hack" ] && [ -f "$U/data/quba/tmp.mid" ] && break
  sleep 0.1
done
[ -n "$hack" ] || fail "XScreenSaver started no hack: $(grep -i quba "$T/xscreensaver.log" | tail -3)"
tr '\0' '\n' </proc/"$hack"/environ | grep -q '^XSCREENSAVER_WINDOW=' || fail "the hack has no XSCREENSAVER_WINDOW"
[ -L "$U/data/quba/Quba.avi" ] || fail "the installed clip was not linked"
[ -f "$U/data/quba/tmp.mid" ] || fail "the hack plays no music"
for i in $(seq 50); do
  shot=$(screenshot xscreensaver)
  [ "$(colours "$shot")" -gt 100 ] && break
  sleep 0.2
done
[ "$(colours "$shot")" -gt 100 ] || fail "the screen shows no picture under XScreenSaver"
"${as_user[@]}" "${user_env[@]}" xscreensaver-command -deactivate >>"$T/xscreensaver.log" 2>&1
for i in $(seq 50); do kill -0 "$hack" 2>/dev/null || break; sleep 0.1; done
kill -0 "$hack" 2>/dev/null && fail "the hack still runs 5 s after XScreenSaver's SIGTERM"
grep -q "killing pid $hack (quba)" "$T/xscreensaver.log" || fail "XScreenSaver did not end the hack"
# XScreenSaver's drawing process sends the hack SIGTERM and exits, which destroys the
# hack's window: whichever the hack sees first, it leaves no song behind.
[ ! -e "$U/data/quba/tmp.mid" ] || fail "tmp.mid was left after XScreenSaver ended the hack"
[ ! -s "$U/error.log" ] || fail "errors shown: $(cat "$U/error.log")"
pass
