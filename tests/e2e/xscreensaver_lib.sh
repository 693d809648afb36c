# The start of a case with Debian's XScreenSaver, sourced after lib.sh: quba installed
# under a prefix with the hack folder on PATH, and the daemon running on a display of
# the case's own as an ordinary user (XScreenSaver launches no hacks for root: as root
# the daemon, its commands and the hacks run as the user nobody) with its own folders.
# "${as_user[@]}" "${user_env[@]}" CMD runs CMD as that user; copies_of_user lists the
# user's quba processes.
: "${QUBA_BUILD_DIR:?QUBA_BUILD_DIR names the build folder}"
command -v xscreensaver >/dev/null || { echo "skip: xscreensaver is not installed"; E2E_OK=1; exit 0; }

# Starts the display (size $1) and the daemon with the hack "quba --root".
start_xscreensaver() {
  chmod 755 "$T"
  cmake --install "$QUBA_BUILD_DIR" --prefix "$T/prefix" >"$T/install.log" 2>&1 || fail "install: $(tail -5 "$T/install.log")"
  U="$T/user"
  mkdir -p "$U/run"
  chmod 700 "$U/run"
  # The file the man page gives a user who runs only quba, with the daemon's lock, splash
  # and fades off for the test.
  MANWIDTH=100 man -l -P cat "$(dirname "${BASH_SOURCE[0]}")/../../packaging/quba.1" 2>/dev/null |
    awk '/^ *mode: / && !n { n = index($0, "mode:") } n { if ($0 == "") exit; print substr($0, n) }' >"$U/.xscreensaver"
  grep -q 'quba --root' "$U/.xscreensaver" || fail "the man page gives no ~/.xscreensaver for quba"
  printf '\nlock: False\nsplash: False\nfade: False\nunfade: False\n' >>"$U/.xscreensaver"
  as_user=()
  if [ "$(id -u)" = 0 ]; then
    chown -R nobody "$U"
    as_user=(runuser -u nobody --)
  fi
  start_display "$1"
  user_env=(env -u QUBA_WINDIR -u QUBA_SYSDIR -u TMPDIR DISPLAY="$DISPLAY" HOME="$U" XDG_DATA_HOME="$U/data" XDG_CONFIG_HOME="$U/config"
    XDG_RUNTIME_DIR="$U/run" QUBA_ERROR_LOG="$U/error.log" QUBA_MESSAGE_LOG="$U/message.log"
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$U/sound.raw" SDL_DISKAUDIODELAY=0
    PATH="$T/prefix/libexec/xscreensaver:$PATH")
  "${as_user[@]}" "${user_env[@]}" xscreensaver -no-splash -verbose >"$T/xscreensaver.log" 2>&1 &
  E2E_PIDS+=($!)
  local i
  for i in $(seq 50); do
    "${as_user[@]}" "${user_env[@]}" xscreensaver-command -version >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  fail "XScreenSaver did not start: $(tail -3 "$T/xscreensaver.log")"
}

# The pids of this case's quba copies (among any others on the machine: those with this
# case's HOME) whose command line matches the pattern $1.
copies_of_user() {
  local p
  for p in $(pgrep -f "$1" || true); do
    tr '\0' '\n' </proc/"$p"/environ 2>/dev/null | grep -qx "HOME=$U" && echo "$p"
  done
  return 0
}
