#!/usr/bin/env bash
# A server address of the run command held by another korvicard-sim: the run command fails,
# naming the variable that moves that server and no other.
# usage: run_command_taken_test.sh SIM_PROGRAM WORK_DIR
set -euo pipefail
sim=$1 work=$2
source "$(dirname "$0")/run_command_fixture.sh"

id_host=${KORVICARD_ID_SERVER%:*}
# The dispatch service's holder serves its identity server on a port of the system's choice.
taken=("KORVICARD_ID_SERVER=ADDRESS:PORT|identity server|$id_host|--id-server $KORVICARD_ID_SERVER"
  "KORVICARD_DISPATCH_SERVER=ADDRESS|dispatch service|$KORVICARD_DISPATCH_SERVER|--id-server $id_host:0 --dispatch-server $KORVICARD_DISPATCH_SERVER"
  "KORVICARD_DECODER=ADDRESS|photo decoder|$KORVICARD_DECODER|--decoder $KORVICARD_DECODER"
  "KORVICARD_DEFAULT_DECODER=ADDRESS|photo decoder|$KORVICARD_DEFAULT_DECODER|--decoder $KORVICARD_DEFAULT_DECODER")
for entry in "${taken[@]}"; do
  IFS='|' read -r variable server held holding <<<"$entry"
  read -ra holding <<<"$holding"
  "$sim" --port 0 "${holding[@]}" </dev/null >"$work/holder.out" 2>/dev/null &
  holder=$!
  for _ in $(seq 50); do
    [[ -s "$work/holder.out" ]] && break
    sleep 0.1
  done
  [[ -s "$work/holder.out" ]] || fail "$variable: the holding simulator did not start"
  status=0
  PATH="$work/bin:$PATH" bash "$root/scripts/run.sh" </dev/null >"$work/out" 2>"$work/err" ||
    status=$?
  kill -TERM "$holder"
  wait "$holder" || true
  holder=
  [[ "$status" == 1 ]] || fail "$variable: the run command exited $status, not 1"
  grep -q "^korvicard-sim: cannot serve the $server on $held:[0-9]*: Address already in use\." \
    "$work/err" || fail "$variable: the taken address was not named"
  [[ "$(grep KORVICARD_ "$work/err")" == "$variable moves the $server on $held to another loopback address." ]] ||
    fail "$variable: not the one variable that moves the $server:"
done
trap - EXIT
echo "run command: each taken server address named with the variable that moves it"
