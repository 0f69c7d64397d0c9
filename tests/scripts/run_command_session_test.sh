#!/usr/bin/env bash
# What a run of the run command hands on: unmoved, the default photo decoder stands on 127.0.0.1,
# and one decoder serves there when the bench's is put there too; the identity server's port
# reaches the simulator and the bench as the number read; card lines on the run command's
# standard input reach the simulator and its answers the command's output, the bench gets no
# input, and the end of the input changes nothing. The build is configured only while it has
# no build files, and the bench gets a private runtime folder when the session has none.
# usage: run_command_session_test.sh SIM_PROGRAM WORK_DIR
set -euo pipefail
sim=$1 work=$2
source "$(dirname "$0")/run_command_fixture.sh"

# The value after option $1 in the arguments file $2, one argument a line.
argument_after() {
  sed -n "/^$1\$/{n;p;q}" "$2"
}

# The run command's own default decoder, with KORVICARD_DEFAULT_DECODER unset: on 127.0.0.1,
# beside the one the bench is told; and with the bench's decoder there too, one decoder serves
# both.
decoders=("$KORVICARD_DECODER|$KORVICARD_DECODER 127.0.0.1" "127.0.0.1|127.0.0.1")
for entry in "${decoders[@]}"; do
  IFS='|' read -r decoder served <<<"$entry"
  DISPLAY=:0 start_run /dev/null -u KORVICARD_DEFAULT_DECODER KORVICARD_DECODER="$decoder"
  sed -n 's/^korvicard-sim: photo decoder \([0-9.]*\):\([0-9]*\)$/\1 \2/p' "$log" >"$work/decoders"
  [[ "$(cut -d ' ' -f 1 "$work/decoders" | paste -sd ' ')" == "$served" ]] ||
    fail "KORVICARD_DECODER=$decoder: photo decoders on $(cat "$work/decoders"), not $served:"
  while read -r host port; do
    (exec 4<>"/dev/tcp/$host/$port") || fail "KORVICARD_DECODER=$decoder: no photo decoder on $host:$port"
  done <"$work/decoders"
  [[ "$(argument_after --decoder "$work/bench.args")" == "$decoder" ]] ||
    fail "KORVICARD_DECODER=$decoder: not the decoder handed to the bench"
  close_bench "KORVICARD_DECODER=$decoder"
done

# The identity server's port with leading zeros, as many as a text field of the bench holds
# and more: the simulator and the bench are both handed the number, and the simulator serves it.
id_host=${KORVICARD_ID_SERVER%:*} id_port=${KORVICARD_ID_SERVER##*:}
zeros=$(printf '%032766d' 0)
for written in "00$id_port" "$zeros$id_port"; do
  DISPLAY=:0 start_run /dev/null KORVICARD_ID_SERVER="$id_host:$written"
  named="KORVICARD_ID_SERVER=$id_host:${written:0:12}… (${#written} digits)"
  tr '\0' '\n' <"/proc/$sim_pid/cmdline" >"$work/sim.args"
  for program in sim bench; do
    [[ "$(argument_after --id-server "$work/$program.args")" == "$id_host:$id_port" ]] ||
      fail "$named: the $program was not handed $id_host:$id_port"
  done
  grep -qx "korvicard-sim: identity server $id_host:$id_port" "$log" ||
    fail "$named: no identity server on $id_host:$id_port"
  close_bench "$named"
done

[[ "$(cat "$work/bench.runtime")" == "700 $(id -u)" ]] ||
  fail "the bench's runtime folder: $(cat "$work/bench.runtime")"
# Configured while there were no build files, then only built.
grep -qx -- "--preset release" "$work/cmake.calls" || fail "never configured: $(cat "$work/cmake.calls")"
: >"$work/cmake.calls"
touch "$root/build/release/build.ninja"

# Card lines, on the same addresses again: the last run freed them.
mkfifo "$work/input"
exec 3<>"$work/input"
DISPLAY=:0 start_run "$work/input"
echo "card ntag213 typeb" >&3
wait_for "in the field: ntag213, typeb"
echo "card bogus" >&3
wait_for 'refused: no card is called "bogus"'
# A last line without its newline is answered once the input has ended: after that answer
# the simulator has seen the end, and it still serves.
printf 'card felica' >&3
exec 3>&-
wait_for "in the field: felica"
address=$(sed -n 's/^Simulated reader on \([0-9.:]*\) .*/\1/p' "$work/out")
(exec 4<>"/dev/tcp/${address%:*}/${address##*:}") || fail "the simulator ended with its input"
if grep -q stopping "$log"; then fail "the simulator stopped with its input"; fi
kill -0 "$run" || fail "the run ended with its input"

touch "$work/close"
ended "$run" || fail "closing the bench did not end the run"
grep -q "korvicard-sim: in the field: mifare1k, typeb" "$log"
grep -q "stopping (SIGTERM)" "$log" || fail "the simulator was not stopped:"
if grep -q "in the field: ntag213" "$log"; then fail "answers in the log"; fi
[[ "$(cat "$work/bench.stdin")" == /dev/null ]]
grep -qx -- "--ip" "$work/bench.args"
grep -qx -- "127.0.0.1" "$work/bench.args"
grep -qx -- "$KORVICARD_DECODER" "$work/bench.args"
if grep -qx -- "$KORVICARD_DEFAULT_DECODER" "$work/bench.args"; then fail "the default decoder handed to the bench"; fi
grep -q "korvicard-sim: photo decoder $KORVICARD_DEFAULT_DECODER:" "$log" || fail "no decoder at the default address"
if grep -qx -- "--preset release" "$work/cmake.calls"; then fail "configured again: $(cat "$work/cmake.calls")"; fi
grep -q -- "--build --preset release" "$work/cmake.calls" || fail "not built: $(cat "$work/cmake.calls")"
trap - EXIT
echo "run command: decoders, the identity server's port and card lines handed over"
