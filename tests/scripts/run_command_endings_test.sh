#!/usr/bin/env bash
# Ways of ending the run command, under xvfb-run (no display) as on a machine without one: each
# ends the bench's whole process group (xvfb-run and its X server too) and the simulator within
# a few seconds, with the run command's exit status of each, and the next run starts at once on
# the same addresses; a simulator that ends by itself (stopped or killed) is told with its last
# log lines and nothing else.
# usage: run_command_endings_test.sh SIM_PROGRAM WORK_DIR signals|bench|simulator
# signals: SIGTERM, SIGHUP and Ctrl-C to the run command; bench: the bench closing or killed;
# simulator: the simulator stopped or killed.
set -euo pipefail
sim=$1 work=$2 group=$3
source "$(dirname "$0")/run_command_fixture.sh"

declare -A endings=(
  [signals]="kill -TERM \$run:143|kill -HUP \$run:129|kill -INT -- -\$run:130"
  [bench]="touch \$work/close:0|kill -KILL \$bench_pid:137"
  [simulator]="kill -TERM \$sim_pid:1|kill -KILL \$sim_pid:137")
[[ -n "${endings[$group]:-}" ]] || fail "no endings called $group"
IFS='|' read -ra entries <<<"${endings[$group]}"
for entry in "${entries[@]}"; do
  ending=${entry%:*} expected=${entry##*:}
  DISPLAY='' WAYLAND_DISPLAY='' start_run /dev/null
  [[ "$bench_group" != "$run" ]] || fail "the bench shares the run command's process group"
  [[ -n "$(group_members "$bench_group" Xvfb)" ]] || fail "no X server in the bench's group"
  eval "$ending"
  ended "$run" || fail "$ending: the run command still runs after 5 s"
  status=0
  wait "$run" || status=$?
  [[ "$status" == "$expected" ]] || fail "$ending: the run command exited $status, not $expected"
  for _ in $(seq 50); do
    [[ -z "$(group_members "$bench_group")" ]] && ! kill -0 "$sim_pid" 2>/dev/null && break
    sleep 0.1
  done
  [[ -z "$(group_members "$bench_group")" ]] || fail "$ending: left of the bench: $(group_members "$bench_group")"
  ! kill -0 "$sim_pid" 2>/dev/null || fail "$ending: the simulator still runs"
  case $ending in
    *sim_pid)
      grep -q "^The simulated reader stopped .*, so the bench has no reader; its last log lines:" \
        "$work/err" || fail "$ending: the simulator's end was not told"
      if [[ $ending == *TERM* ]]; then
        tail -n 1 "$work/err" | grep -qx "korvicard-sim: stopping (SIGTERM)" ||
          fail "$ending: no last log line of the simulator"
      else
        grep -q "stopped by signal KILL" "$work/err" || fail "$ending: no signal named"
      fi
      # In the run command's own words only: no report of the shell's about its job.
      [[ "$(cat "$work/err")" == "$(grep "^The simulated reader stopped" "$work/err"; tail -n 5 "$log")" ]] ||
        fail "$ending: more than the run command's message and the log's last lines:"
      ;;
    *)
      grep -q "korvicard-sim: stopping (SIG" "$log" || fail "$ending: the simulator was not stopped"
      if grep -q "simulated reader stopped" "$work/err"; then fail "$ending: told as the simulator's own end"; fi
      ;;
  esac
done
trap - EXIT
echo "run command: ${#entries[@]} endings of the $group stop the bench and the simulator"
