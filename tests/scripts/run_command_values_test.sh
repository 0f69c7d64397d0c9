#!/usr/bin/env bash
# The values of the run command's server variables, under en_US.UTF-8 and zh_CN.UTF-8 (sudo
# keeps LANG), where a bracket range 0-9 takes other digits too: a wrong value ends the run
# before the install with exit status 1, naming the variable and the value, with no usage
# text; the values the simulator takes get past that check, but for an identity server on port
# 0, where the simulator picks a port the bench is not told. Digits are ASCII digits only.
# usage: run_command_values_test.sh VERDICT_TOOL WORK_DIR LOCALE_DIR
# VERDICT_TOOL prints the simulator's verdict on command lines (program_option_verdicts);
# LOCALE_DIR holds the two UTF-8 locales, made by localedef.
set -euo pipefail
verdicts=$1 work=$2 locales=$3
export KORVICARD_ID_SERVER=127.0.0.171:10000 KORVICARD_DISPATCH_SERVER=127.0.0.172
export KORVICARD_DECODER=127.0.0.173 KORVICARD_DEFAULT_DECODER=127.0.0.174
sim=
source "$(dirname "$0")/run_command_fixture.sh"

# The locales the values are read under. In each UTF-8 one, a bracket range 0-9 takes the
# fullwidth digit one: that is what the run command's check must not do.
export LOCPATH=$locales
unset LC_ALL LC_CTYPE LC_COLLATE
for locale in en_US.UTF-8 zh_CN.UTF-8; do
  LANG=$locale bash -c '[[ "１" =~ ^[0-9]$ ]]' ||
    fail "$locale: a range 0-9 does not take a fullwidth digit; is the locale in $locales?"
done

# Whether the run command takes each value and whether the simulator does. A refused value
# ends the run at once with exit status 1, before the install.
addresses=("refuses|refuses|localhost" "refuses|refuses|127.0.0.300" "refuses|refuses|127.0.256.172"
  "refuses|refuses|127.0.0.172 " "refuses|refuses| 127.0.0.172" "refuses|refuses|127.0.0.072"
  "refuses|refuses|127..0.172" "refuses|refuses|128.0.0.1" "refuses|refuses|127.0.0.172:80"
  "refuses|refuses|127.0.0" "refuses|refuses|127.0.0.１" "refuses|refuses|127.٣.0.1"
  "takes|takes|127.255.255.254" "takes|takes|127.0.0.0")
id_servers=("refuses|refuses|localhost:10000" "refuses|refuses|127.0.0.300:10000"
  "refuses|refuses|127.0.0.171:10000 " "refuses|refuses|127.0.0.171 :10000"
  "refuses|refuses|127.0.0.171:70000" "refuses|refuses|127.0.0.171:65536"
  "refuses|refuses|127.0.0.171:" "refuses|refuses|127.0.0.171:1:2" "refuses|refuses|127.0.0.171:-5"
  "refuses|refuses|127.0.0.１:10000" "refuses|refuses|127.0.0.171:１0000"
  "refuses|refuses|127.0.0.171:1000²"
  "refuses|takes|127.0.0.171:0" "refuses|takes|127.0.0.171:000" "refuses|takes|127.0.0.171:-0"
  "takes|takes|127.255.255.254:65535" "takes|takes|127.0.0.171:1" "takes|takes|127.0.0.171"
  "takes|takes|127.0.0.171:010000" "takes|takes|127.0.0.171: +10000")
checks=()
for variable in KORVICARD_DISPATCH_SERVER KORVICARD_DECODER KORVICARD_DEFAULT_DECODER; do
  checks+=("${addresses[@]/#/$variable|}")
done
checks+=("${id_servers[@]/#/KORVICARD_ID_SERVER|}")

# The simulator's verdicts, one command line a value: the value's option (a dispatch service
# with the identity server it needs).
declare -A sim_options=([KORVICARD_ID_SERVER]=--id-server
  [KORVICARD_DISPATCH_SERVER]=$'--id-server\t127.0.0.171\t--dispatch-server'
  [KORVICARD_DECODER]=--decoder [KORVICARD_DEFAULT_DECODER]=--decoder)
for entry in "${checks[@]}"; do
  IFS='|' read -r variable _ _ value <<<"$entry"
  printf '%s\t%s\n' "${sim_options[$variable]}" "$value"
done | "$verdicts" >"$work/verdicts"
mapfile -t sim_verdicts <"$work/verdicts"
(( ${#sim_verdicts[@]} == ${#checks[@]} )) || fail "verdicts on ${#sim_verdicts[@]} values:"
for i in "${!checks[@]}"; do
  IFS='|' read -r variable _ sim_takes value <<<"${checks[$i]}"
  [[ "${sim_verdicts[$i]%%:*}" == "$sim_takes" ]] ||
    fail "$variable=\"$value\": the simulator ${sim_verdicts[$i]}"
done

for locale in en_US.UTF-8 zh_CN.UTF-8; do
  for i in "${!checks[@]}"; do
    IFS='|' read -r variable run_takes _ value <<<"${checks[$i]}"
    named="$variable=\"$value\" under $locale"
    : >"$work/installed"
    : >"$work/cmake.calls"
    # A value taken ends the run at the stand-in installer.
    status=0
    (
      export "$variable=$value" LANG="$locale" STOP_AT_INSTALL="${run_takes#refuses}"
      export PATH="$work/bin:$PATH"
      exec bash "$root/scripts/run.sh"
    ) </dev/null >"$work/out" 2>"$work/err" || status=$?
    if [[ "$run_takes" == takes ]]; then
      [[ "$status" == 3 && -s "$work/installed" && ! -s "$work/err" ]] ||
        fail "$named: not past the check to the install (exit status $status):"
      continue
    fi
    # Read by the shell itself: a table this long in two locales adds up.
    err= out=
    IFS= read -rd '' err <"$work/err" || true
    IFS= read -rd '' out <"$work/out" || true
    [[ "$status" == 1 ]] || fail "$named: the run command exited $status, not 1"
    [[ "$err" == *"$variable=\"$value\""* ]] || fail "$named: the variable and its value not named:"
    [[ "$err" == *"127.x.y.z"* ]] || fail "$named: the loopback form not named:"
    if [[ $variable == KORVICARD_ID_SERVER && "$err" != *1-65535* ]]; then
      fail "$named: the port range not named:"
    fi
    if [[ "${err,,}${out,,}" == *usage* ]]; then fail "$named: usage text:"; fi
    newlines=${err//[^$'\n']/}
    if (( ${#newlines} > 2 )) || [[ -n "$out" ]]; then fail "$named: more than two lines:"; fi
    [[ ! -s "$work/installed" && ! -s "$work/cmake.calls" ]] || fail "$named: installed or built:"
  done
done
echo "run command: ${#checks[@]} server variable values checked as the simulator reads them, in 2 locales"
