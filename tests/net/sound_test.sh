#!/usr/bin/env bash
# The sound player under Wine: first with a PulseAudio server whose only
# sink is a pipe paced by the system clock (its output captured for the
# test to measure), then with no sound service at all.
#   sound_test.sh SOUNDPLAYER_TEST_EXE
set -euo pipefail
exe=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/netlib.sh" sound

if ! command -v pulseaudio >/dev/null; then
  echo "pulseaudio is not installed (scripts/setup)"
  exit 1
fi
mkdir -p "$work/home" "$work/xdg"
chmod 700 "$work/xdg"
HOME=$work/home XDG_RUNTIME_DIR=$work/xdg setsid pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  --disallow-exit --use-pid-file=no --log-target=stderr \
  -L "module-native-protocol-unix socket=$work/pulse.sock auth-anonymous=1" \
  -L "module-pipe-sink sink_name=pipesink file=$work/pulse.fifo format=s16le rate=44100 channels=2 use_system_clock_for_timing=yes" \
  > "$work/pulse.out" 2>&1 &
pids+=($!)
deadline=$((SECONDS + 20))
until [ -p "$work/pulse.fifo" ] && [ -S "$work/pulse.sock" ]; do
  [ $SECONDS -lt $deadline ] || { echo "pulseaudio did not start"; cat "$work/pulse.out"; exit 1; }
  sleep 0.1
done
cat "$work/pulse.fifo" > "$work/capture.raw" &
pids+=($!)

status=0
SOUND_CAPTURE=$work/capture.raw PULSE_SERVER=unix:$work/pulse.sock \
  "$root/scripts/wine-run" "$exe" --gtest_filter="${SOUND_DEVICE_TESTS:-SoundDevice.*}" 2>&1 | tr -d '\r' || status=$?
# No sound service: a server address where nothing listens.
PULSE_SERVER=unix:$work/none.sock \
  "$root/scripts/wine-run" "$exe" --gtest_filter='NoDevice.*' 2>&1 | tr -d '\r' || status=$?
exit $status
