#!/usr/bin/env bash
# The man page renders without a groff warning, and every backslash in what it prints
# shows once: the registry paths, the ~/.xscreensaver line. It names what a user needs:
# several monitors, uninstalling, the devices' volume file.
. "$(dirname "$0")/lib.sh"
page="$(dirname "$0")/../../packaging/quba.1"
warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff: $warnings"
# Wide, and with runs of spaces (from justification) made one, so that no phrase is split.
MANWIDTH=200 man -l -P cat "$page" 2>"$T/man.err" | tr -s ' ' >"$T/man.txt"
[ ! -s "$T/man.err" ] || fail "man: $(cat "$T/man.err")"
! grep -F '\\' "$T/man.txt" || fail "a backslash prints twice"
for text in 'HKEY_CURRENT_USER\Control Panel\Desktop' 'HKEY_CURRENT_USER\Software\Brimwold\Quba4' \
  ' quba --root \n\' 'programs: \' 'ending in \n\ (backslash, n, backslash)'; do
  grep -qF -- "$text" "$T/man.txt" || fail "the page does not print: $text"
done
for text in 'SEVERAL MONITORS' 'UNINSTALLING' 'XSCREENSAVER' '~/.local/state/quba/mixer' '--version'; do
  grep -qF -- "$text" "$T/man.txt" || fail "the page does not tell of $text"
done
pass
