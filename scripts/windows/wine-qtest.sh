#!/bin/sh
# Runs one QtTest .exe under Wine for ctest (the toolchain's emulator) and
# prints its log: under Wine a QtTest program's own stdout reaches nobody,
# so the log goes to a file first.
log="$(mktemp /tmp/ovd-qtest.XXXXXX)"
wine "$@" -o "$(winepath -w "$log"),txt"
status=$?
if [ -s "$log" ]; then
    cat "$log"
else
    echo "wine-qtest: $1 ended with status $status and wrote no log"
fi
rm -f "$log"
exit "$status"
