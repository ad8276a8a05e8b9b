#!/bin/bash
# The emulated 32-bit machine as ./panelhost keeps it, on a machine of this
# test's own (PANELHOST_VM_STATE) and modules copied into a folder of its own:
#   - the first command starts the machine, the second reuses it (and is timed);
#   - a module replaced by another, one overwritten by a module of the same
#     size and time, and one deleted, are seen as they are now;
#   - commands at once; a cancelled command ends its job in the machine and
#     leaves the machine usable;
#   - a port forward reaches a listener in the machine, and the machine
#     reaches nothing outside;
#   - a kernel that panics ends the commands waiting on it, and the next
#     command starts a fresh machine;
#   - --stop, and the stop after an idle time.
# Usage: warm_machine_test.sh <source> <build> <wine mode> <module A> <module B>
set -u
source=$1 build=$2 mode=$3 module_a=$4 module_b=$5
if [ "$mode" != vm ]; then
    echo "Skipped: 32-bit code runs natively here, the emulated machine is not used" \
         "(configure with -DOPG_WINE_MODE=vm to try it)"
    exit 77
fi

work=$build/tests/winevm/warm
state=$work/state
modules=$work/modules
tools=$source/tools/winevm
export PANELHOST_VM_STATE=$state
unset OPG_VM_IDLE
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
panelhost() { (cd "$source" && ./panelhost "$@"); }
machine_pid() { cat "$state/qemu.pid" 2> /dev/null; }
# The gauge name that check reports for a module, or the whole answer.
gauge_name() {
    local answer
    answer=$(panelhost check --json "$1" 2>&1)
    echo "$answer" | grep -o '"gauge": *"[^"]*"' | head -n 1 | sed 's/.*: *"\(.*\)"/\1/'
    [ -n "$(echo "$answer" | grep -o '"gauge": *"')" ] || echo "$answer" >&2
}
seconds_since() {
    local tenths=$(( ($(date +%s%N) - $1) / 100000000 ))
    echo "$((tenths / 10)).$((tenths % 10))"
}

panelhost --stop > /dev/null
rm -rf "$work"
mkdir -p "$modules"
cp "$module_a" "$modules/X.gau"

echo "== warm reuse"
start=$(date +%s%N)
name_a=$(gauge_name "$module_a")
echo "first command (starts the machine): $(seconds_since "$start") s"
[ -n "$name_a" ] || fail "first check: no gauge name"
seen=$(gauge_name "$modules/X.gau")
[ "$seen" = "$name_a" ] || fail "the copy: expected gauge '$name_a', got '$seen'"
pid=$(machine_pid)
[ -n "$pid" ] && kill -0 "$pid" 2> /dev/null || fail "the machine is not running after the first command"
start=$(date +%s%N)
seen=$(gauge_name "$modules/X.gau")
warm=$(seconds_since "$start")
echo "second command (warm machine): $warm s"
[ "$seen" = "$name_a" ] || fail "second check: expected gauge '$name_a', got '$seen'"
[ "$(machine_pid)" = "$pid" ] || fail "the second command did not reuse the machine (process $pid, now $(machine_pid))"

echo "== fresh reads"
name_b=$(gauge_name "$module_b")
cp "$module_b" "$modules/X.gau"
seen=$(gauge_name "$modules/X.gau")
[ "$seen" = "$name_b" ] || fail "replaced by another module: expected gauge '$name_b', got '$seen'"

# The same bytes but one letter of the gauge name, with the same size and
# time: only the contents tell it apart.
cp "$module_a" "$modules/X.gau"
[ "$(gauge_name "$modules/X.gau")" = "$name_a" ] || fail "put back: expected gauge '$name_a'"
renamed=${name_a%?}Q
python3 - "$module_a" "$modules/same.gau" "$name_a" "$renamed" << 'EOF'
import sys
data = open(sys.argv[1], "rb").read()
old, new = sys.argv[3].encode() + b"\0", sys.argv[4].encode() + b"\0"
assert data.count(old) == 1, "the gauge name appears %d times" % data.count(old)
open(sys.argv[2], "wb").write(data.replace(old, new))
EOF
before=$(stat -c '%s bytes, %y' "$modules/X.gau")
touch -r "$modules/X.gau" "$modules/same.gau"
cp -p "$modules/same.gau" "$modules/X.gau"
[ "$(stat -c '%s bytes, %y' "$modules/X.gau")" = "$before" ] ||
    fail "the overwritten module: expected $before, got $(stat -c '%s bytes, %y' "$modules/X.gau")"
seen=$(gauge_name "$modules/X.gau")
[ "$seen" = "$renamed" ] || fail "overwritten, same size and time: expected gauge '$renamed', got '$seen'"

rm "$modules/X.gau"
answer=$(panelhost check "$modules/X.gau" 2>&1)
status=$?
{ [ $status -ne 0 ] && [ $status -ne 125 ]; } || fail "a deleted module: expected a failing check (not 0 or 125), got $status: $answer"
echo "$answer" | grep -q "$name_a\|$renamed" && fail "a deleted module is still read: $answer"

echo "== commands at once"
cp "$module_a" "$modules/X.gau"
cp "$module_b" "$modules/Y.gau"
gauge_name "$modules/X.gau" > "$work/at_once_x" &
gauge_name "$modules/Y.gau" > "$work/at_once_y" &
wait
[ "$(cat "$work/at_once_x")" = "$name_a" ] || fail "at once: expected '$name_a', got '$(cat "$work/at_once_x")'"
[ "$(cat "$work/at_once_y")" = "$name_b" ] || fail "at once: expected '$name_b', got '$(cat "$work/at_once_y")'"

echo "== a cancelled command"
# A bench of many frames runs for minutes in the machine; it is interrupted
# as Ctrl-C would (job control gives it a process group of its own).
set -m
(cd "$source" && exec ./panelhost bench "$modules/X.gau" --frames 1000000 > "$work/cancelled.out" 2>&1) &
runner=$!
set +m
for _ in $(seq 1 300); do
    compgen -G "$state/spool/*.run" > /dev/null && break
    sleep 0.1
done
compgen -G "$state/spool/*.run" > /dev/null || fail "the long command did not start in the machine"
sleep 2
kill -INT -- "-$runner"
wait "$runner"
status=$?
[ $status -eq 130 ] || fail "the interrupted command: expected status 130, got $status; $(cat "$work/cancelled.out")"
grep -q "did not end" "$work/cancelled.out" && fail "the job went on in the machine: $(cat "$work/cancelled.out")"
compgen -G "$state/spool/*.run" > /dev/null && fail "a job is left in the spool: $(ls "$state/spool")"
[ "$(gauge_name "$modules/X.gau")" = "$name_a" ] || fail "the machine after a cancelled command"
[ "$(machine_pid)" = "$pid" ] || fail "the machine was restarted after a cancelled command"

echo "== the port forward"
# A listener in the machine answers one line through the forward from
# this machine's 127.0.0.1; nothing else goes out of the machine.
"$tools/run" --linux "$state" -- busybox sh -c 'echo from-the-machine | busybox nc -l -p 8123' > /dev/null 2>&1 &
listener=$!
sleep 3
port=$("$tools/forward" "$state" add 127.0.0.1 8123 8160) || fail "no port forward"
second=$("$tools/forward" "$state" add 127.0.0.1 "$port" 8160) || fail "no second port forward"
[ "${second:-0}" -gt "${port:-0}" ] || fail "the second forward took port '$second', after '$port'"
"$tools/forward" "$state" remove 127.0.0.1 "$second"
heard=$(python3 -c '
import socket, sys
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10) as s:
    print(s.recv(100).decode().strip())' "$port" 2>&1)
[ "$heard" = from-the-machine ] || fail "through the forward: expected 'from-the-machine', got '$heard'"
"$tools/forward" "$state" remove 127.0.0.1 "$port"
kill "$listener" 2> /dev/null
wait "$listener" 2> /dev/null
python3 -c '
import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1); s.settimeout(12)
print(s.getsockname()[1], flush=True)
try:
    s.accept(); print("reached")
except socket.timeout:
    print("not reached")' > "$work/outside" &
watcher=$!
sleep 1
outside_port=$(head -n 1 "$work/outside")
"$tools/run" --linux "$state" -- busybox sh -c \
    "busybox nc -w 5 10.0.2.2 $outside_port < /dev/null; busybox nc -w 5 10.0.2.3 53 < /dev/null" \
    > /dev/null 2>&1
wait "$watcher"
[ "$(tail -n 1 "$work/outside")" = "not reached" ] || fail "the machine reached this machine's 127.0.0.1:$outside_port"

echo "== a live panel in the machine"
# Reached through the launcher's forward at the address it prints; a module
# rebuilt while it runs is the gauge it shows a moment later.
cp "$module_a" "$modules/L.gau"
set -m
(cd "$source" && exec ./panelhost live "$modules/L.gau" > "$work/live.out" 2>&1) &
live=$!
set +m
url=
for _ in $(seq 1 600); do
    # (A Windows program's lines end in CR LF.)
    url=$(tr -d '\r' < "$work/live.out" 2> /dev/null | grep -o 'Live panel: http://[^ ]*' | cut -d' ' -f3)
    [ -n "$url" ] && break
    kill -0 "$live" 2> /dev/null || break
    sleep 0.2
done
state_names() {
    python3 -c '
import sys, urllib.request
try:
    print(urllib.request.urlopen(sys.argv[1] + "api/state", timeout=10).read().decode())
except Exception as error:
    print("no answer:", error)' "$url"
}
case "$url" in
    http://127.0.0.1:*/) ;;
    *) fail "the live panel printed no address on 127.0.0.1: $(cat "$work/live.out")" ;;
esac
if [ -n "$url" ]; then
    state_names | grep -q "$name_a" || fail "the live panel's state names no '$name_a': $(state_names | head -c 300)"
    cp "$module_b" "$modules/L.gau"
    reloaded=
    for _ in $(seq 1 60); do
        state_names | grep -q "$name_b" && { reloaded=yes; break; }
        sleep 1
    done
    [ -n "$reloaded" ] || fail "the live panel did not show the rebuilt module '$name_b' within a minute"
fi
kill -INT -- "-$live" 2> /dev/null
wait "$live"
[ -n "$url" ] && python3 -c '
import socket, sys
port = int(sys.argv[1].rsplit(":", 1)[1].strip("/"))
try:
    socket.create_connection(("127.0.0.1", port), timeout=5).close(); print("open")
except OSError:
    print("closed")' "$url" | grep -q closed || fail "the live panel's forward is left open after it ended"

echo "== a machine whose kernel dies"
# A command waiting on the machine when its kernel panics ends with the
# kernel's words, and the next command gets a fresh machine.
"$tools/run" --linux "$state" "$source" "$build" -- sleep 300 > "$work/waiting.out" 2>&1 &
waiting=$!
"$tools/run" --linux "$state" "$source" "$build" -- sh -c 'echo c > /proc/sysrq-trigger' > "$work/panic.out" 2>&1
status=$?
[ $status -eq 125 ] || fail "the command that crashed the kernel: expected status 125, got $status; $(cat "$work/panic.out")"
wait "$waiting"
status=$?
[ $status -eq 125 ] || fail "the command waiting meanwhile: expected status 125, got $status; $(cat "$work/waiting.out")"
grep -q "its kernel: .*Kernel panic" "$work/waiting.out" || fail "the kernel's words are not passed on: $(cat "$work/waiting.out")"
kill -0 "$pid" 2> /dev/null && fail "the emulator still runs after its kernel panicked"
[ "$(gauge_name "$modules/X.gau")" = "$name_a" ] || fail "a check after the kernel panicked"
pid=$(machine_pid)

echo "== stop, and the idle stop"
panelhost --stop
kill -0 "$pid" 2> /dev/null && fail "--stop left the machine running"
export OPG_VM_IDLE=20
[ "$(gauge_name "$modules/X.gau")" = "$name_a" ] || fail "a check on a machine started with an idle time"
pid=$(machine_pid)
start=$(date +%s)
while kill -0 "$pid" 2> /dev/null && [ $(( $(date +%s) - start )) -lt 120 ]; do
    sleep 1
done
if kill -0 "$pid" 2> /dev/null; then
    fail "the machine still runs $(( $(date +%s) - start )) s after its last command (idle time 20 s)"
    panelhost --stop > /dev/null
else
    echo "stopped by itself $(( $(date +%s) - start )) s after the last command (idle time 20 s)"
fi

if [ $failures -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "All passed"
