#!/bin/bash
# Files are read in the emulated machine as they are, at once:
#   - written here and closed, then read by the next command in the machine,
#     many times over, small files of every size;
#   - written in the machine and closed, then read there by another program,
#     while the machine empties its cache every second.
# Usage: fresh_files_test.sh <source> <build> <wine mode>
set -u
source=$1 build=$2 mode=$3
if [ "$mode" != vm ]; then
    echo "Skipped: 32-bit code runs natively here, the emulated machine is not used" \
         "(configure with -DOPG_WINE_MODE=vm to try it)"
    exit 77
fi
work=$build/tests/winevm/fresh
rm -rf "$work"
mkdir -p "$work"
in_machine() { "$source/tools/winevm/run" --linux "$build/winevm" "$source" "$build" -- "$@"; }
failures=0

# Here, then there: each file's checksum as the machine reads it, in one
# command per round, right after the writes.
rounds=20
for round in $(seq 1 $rounds); do
    for i in 1 2 3; do
        head -c $((round * 97 + i * 13)) /dev/urandom > "$work/here.$i"
    done
    expected=$(cd "$work" && md5sum here.1 here.2 here.3)
    seen=$(in_machine sh -c "cd '$work' && md5sum here.1 here.2 here.3")
    if [ "$seen" != "$expected" ]; then
        echo "FAILED: round $round, the machine read other contents than were written here:"
        echo "written: $expected"
        echo "read:    $seen"
        failures=$((failures + 1))
    fi
done
echo "written here, read in the machine: $rounds rounds of 3 files"

# There, then there: the writer closes each file before the reader starts.
writes=1500
result=$(in_machine bash -c '
    cd "$1" || exit 1
    bad=0
    for i in $(seq 1 "$2"); do
        printf "round %d\n" "$i" > "there.$((i % 5))"
        seen=$(cat "there.$((i % 5))")
        if [ "$seen" != "round $i" ]; then
            bad=$((bad + 1))
            [ $bad -le 5 ] && echo "round $i read back as \"$seen\""
        fi
    done
    echo "bad $bad"' _ "$work" "$writes")
echo "$result" | grep -v '^bad ' || true
bad=$(echo "$result" | sed -n 's/^bad //p')
if [ "$bad" != 0 ]; then
    echo "FAILED: ${bad:-all} of $writes files written in the machine read back otherwise there"
    failures=$((failures + 1))
fi
echo "written in the machine, read there by another program: $writes files"

[ $failures -eq 0 ] && echo "Every file read as written." || echo "$failures failures"
[ $failures -eq 0 ]
