#!/usr/bin/env bash
# The three layers as the linker sees them, and the folders as the compiler sees them.
#   core      no Qt, no AppState, no toolkit operation among its references
#   handlers  no Qt among their references (handlers_links_alone proves they need nothing
#             above them)
#   Qt layer  never calls a toolkit operation itself: only the handlers do
#   folders   no folder includes from a folder that includes it back, directly or round
# Arguments: the core, handlers and Qt-layer libraries. Prints "FAIL:" lines; exit 1 on any.
set -uo pipefail

core=$1 handlers=$2 qtlayer=$3
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# Demangled names of the symbols that the objects of a library refer to but do not define.
undefined() {
    nm -C --undefined-only "$1" | awk '$1 == "U" { $1 = ""; sub(/^ /, ""); print }' | sort -u
}
# The toolkit operations, by name, read from the port's header (the free functions at the
# start of a line; the port's own virtual members are indented).
operations=$(sed -n -E 's/^[A-Za-z_:<>]+[ &*]+([a-zA-Z_]+)\(.*/\1/p' \
    "$source_dir/app/toolkit.h" | grep -vxE 'installToolkit|installedToolkit' | sort -u)
[[ -n $operations ]] || fail "no toolkit operation found in app/toolkit.h"
operation_pattern="^($(paste -sd'|' <<<"$operations"))\("
qt_pattern='(^|[^A-Za-z_])(Q[A-Z][A-Za-z]+(::|<| |$|\()|qt_|QMetaType)'

core_refs=$(undefined "$core")
hits=$(grep -E "$qt_pattern" <<<"$core_refs")
[[ -z $hits ]] || fail "the core refers to Qt: $(head -3 <<<"$hits")"
hits=$(grep -E '(^|[^A-Za-z_])(appState|AppState|releaseAppState|initAppState)' <<<"$core_refs")
[[ -z $hits ]] || fail "the core refers to AppState: $(head -3 <<<"$hits")"
hits=$(grep -E "$operation_pattern" <<<"$core_refs")
[[ -z $hits ]] || fail "the core calls toolkit operations: $(head -3 <<<"$hits")"
hits=$(grep -E '^on[A-Z][A-Za-z]+\(' <<<"$core_refs")
[[ -z $hits ]] || fail "the core calls handlers: $(head -3 <<<"$hits")"

handler_refs=$(undefined "$handlers")
hits=$(grep -E "$qt_pattern" <<<"$handler_refs")
[[ -z $hits ]] || fail "the handlers refer to Qt: $(head -3 <<<"$hits")"
grep -qE "$operation_pattern" <<<"$handler_refs" ||
    fail "the handlers call no toolkit operation: the check reads the wrong names"

hits=$(grep -E "$operation_pattern" <<<"$(undefined "$qtlayer")")
[[ -z $hits ]] || fail "the Qt layer calls toolkit operations itself: $(head -3 <<<"$hits")"

# Folder include graph: an edge "from to" for every #include "to/..." in from/.
# A platform layer's own files beside a seam in app/ or actions/ (named *_qt.* or
# *_windows.*, such as app/startup_qt.cpp) belong to that layer, not to the folder.
edges=$(cd "$source_dir" && for from in app ui parse actions os; do
    grep -rhoE --exclude='*_qt.*' --exclude='*_windows.*' '^#include "[a-z_]+/' "$from" |
        sed -E 's/#include "([a-z_]+)\//\1/' | sort -u | grep -vx "$from" | sed "s/^/$from /"
done)
while read -r from to; do
    [[ -n $from ]] || continue
    grep -qx "$to $from" <<<"$edges" && fail "$from/ and $to/ include each other"
done <<<"$edges"
if ! tsort <<<"$edges" >/dev/null 2>&1; then
    fail "the folders include each other round a loop: $(tr '\n' ';' <<<"$edges")"
fi
# The operating-system seam includes nothing of the program; the engine only the seam.
hits=$(grep -E "^os " <<<"$edges")
[[ -z $hits ]] || fail "os/ includes from other folders: $(tr '\n' ';' <<<"$hits")"
hits=$(grep -E "^parse " <<<"$edges" | grep -vx "parse os")
[[ -z $hits ]] || fail "parse/ includes from folders other than os/: $(tr '\n' ';' <<<"$hits")"
# The handlers reach the window only through the port: app/ includes nothing of ui/.
if grep -qx "app ui" <<<"$edges"; then
    fail "app/ includes from ui/"
fi

[[ $failed == 0 ]] && echo "layers and folders: in order ($(wc -l <<<"$edges") folder edges)"
exit $failed
