#!/usr/bin/env bash
# The run command's log: while a run serves, a second run command from the same tree starts
# nothing, says why in a few lines of its own and leaves the first run's log whole; and however
# many requests come, the log and its older lines take no more room than their limit together,
# whole lines, the newest requests kept.
# usage: run_command_log_test.sh SIM_PROGRAM WORK_DIR
set -euo pipefail
sim=$1 work=$2
source "$(dirname "$0")/run_command_fixture.sh"

# Request $1 (0-255 as its sequence byte) as the wire format lays it out with a mask of four
# zero bytes: length byte 0B, the mask, then sequence, command 0B (a beep), payload length
# 00 02 and payload 00 00, each XORed with its place from 0 on, then the XOR of every byte
# before it.
request() {
  local sequence check
  printf -v sequence '%02x' "$1"
  printf -v check '%02x' $((3 ^ $1))
  printf "\\x0b\\x00\\x00\\x00\\x00\\x$sequence\\x0a\\x02\\x01\\x04\\x05\\x$check"
}
# The reply to one of them: length byte, sequence, status, payload length, check byte.
reply_size=5

# Sends $1 requests to the run's simulator, sequences from 0 on, and waits up to 20 s for their
# replies: each request is logged before its reply leaves.
send_requests() {
  local address
  address=$(sed -n 's/^Simulated reader on \([0-9.:]*\) .*/\1/p' "$work/out")
  exec 4<>"/dev/tcp/${address%:*}/${address##*:}"
  for ((i = 0; i < $1; i++)); do request $((i % 256)); done >&4
  timeout 20 head -c $(($1 * reply_size)) <&4 >"$work/replies" || true
  exec 4<&-
  [[ "$(stat -c %s "$work/replies")" == $(($1 * reply_size)) ]] ||
    fail "$1 requests: $(stat -c %s "$work/replies") bytes of replies, not $(($1 * reply_size))"
}

# Fails unless file $1 holds whole lines only, without a NUL byte.
whole_lines() {
  [[ ! -s "$1" || "$(tail -c 1 "$1" | od -An -tx1)" == " 0a" ]] || fail "$1 ends inside a line"
  [[ "$(tr -d '\000' <"$1" | wc -c)" == "$(wc -c <"$1")" ]] || fail "NUL bytes in $1"
}

# A run that serves, with 300 requests logged; a second run command from the same tree.
DISPLAY=:0 start_run /dev/null
send_requests 300
cp "$log" "$work/first.log"
second=0
PATH="$work/bin:$PATH" bash "$root/scripts/run.sh" </dev/null >"$work/second.out" \
  2>"$work/second.err" 3>&- || second=$?
[[ "$second" == 1 ]] || fail "the second run command exited $second, not 1"
cmp -s "$log" "$work/first.log" || fail "the second run command changed the first run's log"
grep -qx "korvicard-sim: cannot log to build/release/korvicard-sim.log: another korvicard-sim logs there; --log FILE logs elsewhere." \
  "$work/second.err" || fail "the second run did not say why it cannot start:"
grep -qx "Another run command of this tree serves; end it before starting this one." \
  "$work/second.err" || fail "the second run did not name the run that serves:"
(($(wc -l <"$work/second.err") <= 4)) || fail "the second run said more than a few lines:"
if grep -q "Simulated reader on" "$work/second.out"; then fail "the second run served"; fi
# The first run goes on logging where its log ends.
send_requests 1
cmp -s <(head -c "$(stat -c %s "$work/first.log")" "$log") "$work/first.log" ||
  fail "the first run's log was rewritten"
[[ "$(tail -n 1 "$log")" == "request seq=00 cmd=0B payload=0000" ]] ||
  fail "the first run's next request was not logged at the log's end"
whole_lines "$log"
close_bench "first run"

# A run whose simulator's log may take 16,384 bytes, with more requests than that holds: 2,000
# lines of 36 bytes.
limit=16384
rm "$root/build/release/sim/korvicard-sim"
printf '#!/bin/sh\nexec "%s" --log-limit %s "$@"\n' "$sim" "$limit" >"$root/build/release/sim/korvicard-sim"
chmod +x "$root/build/release/sim/korvicard-sim"
DISPLAY=:0 start_run /dev/null
send_requests 2000
room=$(($(stat -c %s "$log") + $(stat -c %s "$log.1")))
((room <= limit)) || fail "the log takes $room bytes, more than $limit"
((room > limit / 2)) || fail "the log keeps $room bytes of its $limit"
for file in "$log.1" "$log"; do whole_lines "$file"; done
# Oldest first, the lines kept are the newest requests, one after the other up to the last.
next=
while IFS= read -r line; do
  [[ "$line" =~ ^request\ seq=([0-9A-F]{2})\ cmd=0B\ payload=0000$ ]] || fail "not a request line: $line"
  seq=$((16#${BASH_REMATCH[1]}))
  [[ -z "$next" || "$seq" == "$next" ]] || fail "request $seq kept where $next came next"
  next=$(((seq + 1) % 256))
done < <(cat "$log.1" "$log")
[[ "$next" == $((2000 % 256)) ]] || fail "the last request kept came before $next"
close_bench "run with a limit"
trap - EXIT
echo "run command: a second run leaves the first run's log whole; the log keeps within its room"
