#!/usr/bin/env bash
# A dancer clip the AVI library refuses (no decoder, not AVI, cut short, frames too big for
# the memory a frame may take): the saver runs on with its picture and no dancer,
# shows no box, and writes one line on its standard error with the clip's path and the
# library's reason. The stock clip gives no such line.
. "$(dirname "$0")/lib.sh"
stock="$(dirname "$0")/../../resources/Quba.avi"
start_display 640x480x24
# The stock clip with its video format's compression (biCompression of the video strf)
# made "XYZ1"; the first 200 bytes of it (the file ends inside its headers).
python3 - "$stock" "$T" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.find(b'strf', data.find(b'vids')) + 8 + 16
data[at:at + 4] = b'XYZ1'
open(sys.argv[2] + '/xyz1.avi', 'wb').write(data)
open(sys.argv[2] + '/cut.avi', 'wb').write(data[:200])
# The stock clip declaring frames of 32768 x 4096 pixels (512 MB each at 32 bits).
big = bytearray(open(sys.argv[1], 'rb').read())
at = big.find(b'strf', big.find(b'vids')) + 8
big[at + 4:at + 12] = (32768).to_bytes(4, 'little') + (4096).to_bytes(4, 'little')
open(sys.argv[2] + '/big.avi', 'wb').write(big)
PY
printf 'This is a text file, not a clip.\n' >"$T/text.avi"
cases=("xyz1.avi|no decoder for video format 'XYZ1'" "text.avi|not an AVI file" "cut.avi|damaged)"
       "big.avi|frames of 32768 x 4096 pixels need 512 MB each, more than the 64 MB a frame may take")
if command -v ffmpeg >/dev/null; then
  ffmpeg -v error -y -i "$stock" -t 1 -c:v mpeg4 -an -f mp4 "$T/mp4.avi" || fail "ffmpeg could not write the MP4"
  cases+=("mp4.avi|not an AVI file")
fi
clip="$QUBA_WINDIR/Quba.avi"
for c in "stock|" "${cases[@]}"; do
  name=${c%%|*} reason=${c#*|}
  if [ "$name" = stock ]; then cp "$stock" "$clip"; else cp "$T/$name" "$clip"; fi
  : >"$T/quba.out"
  start_quba /s
  wait_window "$QUBA_PID"
  sleep 0.5
  kill -0 "$QUBA_PID" || fail "$name: the saver ended"
  [ "$(colours "$(screenshot "refused-$name")")" -gt 100 ] || fail "$name: the saver shows no picture"
  xdotool key space
  wait_exit "$QUBA_PID" 10
  [ "$EXIT_STATUS" = 0 ] || fail "$name: quba ended with $EXIT_STATUS"
  lines=$(grep -c "^quba: $clip: " "$T/quba.out" || true)
  if [ "$name" = stock ]; then
    [ "$lines" = 0 ] || fail "the stock clip was reported: $(grep "^quba: " "$T/quba.out")"
  else
    [ "$lines" = 1 ] || fail "$name: $lines lines name the clip: $(cat "$T/quba.out")"
    grep "^quba: $clip: " "$T/quba.out" | grep -qF "$reason" || fail "$name: the reason is not '$reason': $(grep "^quba: " "$T/quba.out")"
  fi
done
[ ! -s "$QUBA_ERROR_LOG" ] && [ ! -s "$QUBA_MESSAGE_LOG" ] || fail "a box was shown: $(cat "$QUBA_ERROR_LOG" "$QUBA_MESSAGE_LOG" 2>/dev/null)"
pass
