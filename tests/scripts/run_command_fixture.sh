# Sourced by the run command's tests: scripts/run.sh in a copy of the tree whose build holds the
# simulator and a stand-in for the bench (no build), and the helpers that start, watch and end
# a run. Set before sourcing: work, a folder of the test's own, and sim, the simulator program
# (empty for a test that starts no simulator);
# the environment names the run's servers in KORVICARD_ID_SERVER, KORVICARD_DISPATCH_SERVER,
# KORVICARD_DECODER and KORVICARD_DEFAULT_DECODER, on addresses no other test takes, so that
# the tests run side by side and beside the run command itself.
: "${KORVICARD_ID_SERVER:?}" "${KORVICARD_DISPATCH_SERVER:?}" "${KORVICARD_DECODER:?}"
: "${KORVICARD_DEFAULT_DECODER:?}"
fixture_source=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
rm -rf "$work"
root=$work/root
mkdir -p "$root/scripts" "$root/build/release/sim" "$root/build/release/testbench" "$work/bin"
cp "$fixture_source/scripts/run.sh" "$root/scripts/"
# The stand-in installer notes in $work/installed that the run got to it; given STOP_AT_INSTALL, the run ends there.
printf 'echo yes >"%s"\n[ -z "${STOP_AT_INSTALL:-}" ] || exit 3\n' "$work/installed" \
  >"$root/scripts/install-deps.sh"
printf '#!/bin/sh\necho "$*" >>"%s"\n' "$work/cmake.calls" >"$work/bin/cmake"
if [[ -n "$sim" ]]; then ln -s "$sim" "$root/build/release/sim/korvicard-sim"; fi
# The stand-in bench notes its arguments, its input, its process id and group, and ends when
# told to (or after 30 s).
bench=$root/build/release/testbench/TestKorviCardReader
cat >"$bench" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$work/bench.args"
stat -c '%a %u' "\$XDG_RUNTIME_DIR" >"$work/bench.runtime"
readlink /proc/self/fd/0 >"$work/bench.stdin"
stat=\$(cat /proc/\$\$/stat)
set -- \${stat##*) }
echo "\$\$ \$3" >"$work/bench.ids.new" && mv "$work/bench.ids.new" "$work/bench.ids"
for _ in \$(seq 300); do [ -e "$work/close" ] && exit 0; sleep 0.1; done
exit 1
EOF
chmod +x "$work/bin/cmake" "$bench"
log=$root/build/release/korvicard-sim.log

run= bench_group= holder=
# On failure, whatever of the run is left: the run command's group and the bench's, and a
# simulator holding an address.
leave() {
  touch "$work/close"
  for group in $run $bench_group; do kill -KILL -- "-$group" 2>/dev/null || true; done
  if [[ -n "$holder" ]]; then kill -KILL "$holder" 2>/dev/null || true; fi
}
trap leave EXIT

fail() {
  echo "$*"
  cat "$work/out" "$work/err" "$log" 2>/dev/null
  exit 1
}

# Waits up to 5 s for a line of the run command's output that holds the text.
wait_for() {
  for _ in $(seq 50); do
    grep -qF -- "$1" "$work/out" && return 0
    sleep 0.1
  done
  fail "no \"$1\" in the output:"
}

# True once background job $1 has ended, within 5 s.
ended() {
  for _ in $(seq 50); do
    [[ " $(jobs -rp | tr '\n' ' ') " == *" $1 "* ]] || return 0
    sleep 0.1
  done
  return 1
}

# Every process that has not ended (zombies left for their parent to reap are passed over) as
# "id parent group name".
process_table() {
  local stat fields name state ppid pgrp
  for stat in /proc/[0-9]*/stat; do
    read -r fields 2>/dev/null <"$stat" || continue
    name=${fields#*(} && name=${name%)*}
    read -r state ppid pgrp _ <<<"${fields##*) }"
    if [[ "$state" != Z ]]; then echo "${stat//[^0-9]/} $ppid $pgrp $name"; fi
  done
}
# The processes of process group $1 (named $2 when given).
group_members() {
  process_table | awk -v group="$1" -v name="${2:-}" '$3 == group && (name == "" || $4 == name) {print $1}'
}
# The children of process $1 named $2.
children_named() {
  process_table | awk -v parent="$1" -v name="$2" '$2 == parent && $4 == name {print $1}'
}

# Starts the run command in a process group of its own, as a terminal's foreground job, with
# SIGINT handled (a background job of a script would ignore it); $1 is its standard input, the
# arguments after it changes to its environment (for env).
start_run() {
  local input=$1
  shift
  rm -f "$work/close" "$work/bench.ids"
  setsid env --default-signal=INT -u XDG_RUNTIME_DIR "$@" PATH="$work/bin:$PATH" \
    bash "$root/scripts/run.sh" \
    <"$input" >"$work/out" 2>"$work/err" 3>&- &
  run=$!
  wait_for "Type \`card NAME…\` here to place cards (card none empties the field); the names: "
  for _ in $(seq 50); do
    [[ -s "$work/bench.ids" ]] && break
    sleep 0.1
  done
  read -r bench_pid bench_group <"$work/bench.ids" || fail "the bench did not start"
  sim_pid=$(children_named "$run" korvicard-sim)
  [[ -n "$sim_pid" ]] || fail "no simulator under the run command"
}

# Closes the bench of the run started last, which ends the run; the run command must succeed.
close_bench() {
  touch "$work/close"
  ended "$run" || fail "$1: closing the bench did not end the run"
  wait "$run" || fail "$1: the run command failed"
}
