#!/usr/bin/env bash
# Debian's XScreenSaver runs the installed hack: with quba installed under a prefix and
# the hack folder on PATH, "xscreensaver-command -activate" starts "quba --root" inside
# the daemon's window (the picture and the dancer on the screen, the default song
# written), and deactivating kills it with SIGTERM: it ends at once and deletes the song.
# XScreenSaver launches no hacks for root, so as root the daemon and the hack run as the
# user nobody.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/xscreensaver_lib.sh"
start_xscreensaver 800x600x24
"${as_user[@]}" "${user_env[@]}" xscreensaver-command -activate >>"$T/xscreensaver.log" 2>&1 || fail "activate: $(tail -3 "$T/xscreensaver.log")"
hack=
for i in $(seq 100); do
  hack=$(copies_of_user '^quba --root' | head -1)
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
