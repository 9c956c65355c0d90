#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench) and runs them all, then prints tables
# of medians and ratios and writes them into docs/performance.md, below its marker line
# (the hand-written text above it is kept), with the date, the machine, the load average
# and the command of the run:
#   - extraction (the four page searches and the rows) on generated pages, beside the
#     plain reference scanner and, where it finishes in reasonable time, the plain loop;
#   - fetchPage + bytesToText of a 100 MiB body from a loopback server, with and without
#     a Content-Length, beside a minimal libcurl program that keeps the body in memory
#     (the same work) in the same run, with the peak memory of each; and of a body that
#     never ends (what the fetch keeps of it, and its peak memory);
#   - start-up from exec to the window mapped under Xvfb, beside a bare Qt window and a
#     plain Qt window with the program's controls and texts (the cost of the content).
#   - one click of the window on large pages (offscreen): Enter to rows, peak memory.
# Options from the environment: MORVANE_BENCH_REPS (repetitions, default 5),
# MORVANE_BENCH_STARTUP_REPS (start-ups of each program, default 15),
# MORVANE_BENCH_CLICK_REPS (clicks of each kind, default 5), MORVANE_BENCH_DOC (the file
# to write, default docs/performance.md).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
reps=${MORVANE_BENCH_REPS:-5}
startupReps=${MORVANE_BENCH_STARTUP_REPS:-15}
clickReps=${MORVANE_BENCH_CLICK_REPS:-5}
doc=${MORVANE_BENCH_DOC:-$root/docs/performance.md}
marker='<!-- bench/run.sh replaces everything below this line with the tables of its run. -->'
bodyBytes=104857600

# What the written tables say about their run: the command as given (with the settings
# that were set), the machine, the load average, the source commit.
command="bench/run.sh"
for setting in MORVANE_BENCH_CLICK_REPS MORVANE_BENCH_STARTUP_REPS MORVANE_BENCH_REPS; do
    [ -n "${!setting:-}" ] && command="$setting=${!setting} $command"
done
loadAverage() { cut -d' ' -f1-3 /proc/loadavg; }
startedAt=$(date -u '+%Y-%m-%d %H:%M UTC')
loadAtStart=$(loadAverage)
cpuModel=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo)
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
[ -n "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ] &&
    commit="$commit with uncommitted changes"

"$root/scripts/install-packages.sh" cmake ninja-build g++ pkg-config qt6-base-dev \
    libboost-regex-dev libcurl4-openssl-dev libxcb1-dev libbenchmark-dev fonts-noto-cjk \
    python3 xvfb x11-utils

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

echo "== build (Release, $build)" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_BENCH=ON \
    -DMORVANE_TESTS=OFF >"$work/configure.log" || { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$build" -j2 --target bench_extract bench_server bench_fetch bench_bare_window \
    bench_controls_window bench_startup_timer morvane-resolver >&2

# Starts `bench_server ARGS` in the background; sets serverPort to the port it listens on.
startServer() {
    local out="$work/server.${#pids[@]}"
    "$build/bench/bench_server" "$@" >"$out" &
    pids+=($!)
    for _ in $(seq 100); do
        [ -s "$out" ] && break
        sleep 0.05
    done
    serverPort=$(head -n1 "$out")
    [ -n "$serverPort" ] || { echo "run.sh: bench_server $* did not start" >&2; exit 1; }
}

echo "== load before the run: $(uptime)" >&2

echo "== extraction ($reps repetitions)" >&2
"$build/bench/bench_extract" --benchmark_repetitions="$reps" \
    --benchmark_report_aggregates_only=true --benchmark_format=json \
    --benchmark_out="$work/extract.json" --benchmark_out_format=json >/dev/null

echo "== fetch ($reps runs of each, alternating)" >&2
startServer body "$bodyBytes"
framedUrl="http://127.0.0.1:$serverPort/page.html"
startServer stream "$bodyBytes"
streamUrl="http://127.0.0.1:$serverPort/page.html"
for kind in framed stream; do
    : >"$work/fetch-$kind.txt"
    : >"$work/curl-$kind.txt"
done
for _ in $(seq "$reps"); do
    for kind in framed stream; do
        url=$([ "$kind" = framed ] && echo "$framedUrl" || echo "$streamUrl")
        env -u http_proxy -u all_proxy -u ALL_PROXY no_proxy='*' \
            "$build/bench/bench_fetch" "$url" >>"$work/fetch-$kind.txt"
        env -u http_proxy -u all_proxy -u ALL_PROXY no_proxy='*' \
            "$build/bench/bench_fetch" --curl "$url" >>"$work/curl-$kind.txt"
    done
done
startServer endless
endlessUrl="http://127.0.0.1:$serverPort/page.html"
: >"$work/fetch-endless.txt"
for _ in $(seq "$reps"); do
    env -u http_proxy -u all_proxy -u ALL_PROXY no_proxy='*' \
        "$build/bench/bench_fetch" "$endlessUrl" >>"$work/fetch-endless.txt"
done

echo "== start-up ($startupReps runs of each under Xvfb, alternating)" >&2
exec {displayFd}<> <(:)
Xvfb -displayfd "$displayFd" -screen 0 1024x768x24 -nolisten tcp -noreset \
    >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 10 -u "$displayFd" display || { echo "run.sh: Xvfb did not start" >&2; exit 1; }
startServer 204
probePort=$serverPort
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
timer="$build/bench/bench_startup_timer"
# One start of each first, so that both meet warm file and font caches.
"$timer" 505x250 "$build/bench/bench_bare_window" >/dev/null 2>&1
"$timer" 505x250 "$build/bench/bench_controls_window" >/dev/null 2>&1
http_proxy="http://127.0.0.1:$probePort" "$timer" 505x250 "$build/morvane-resolver" \
    >/dev/null 2>&1
: >"$work/bare.txt"
: >"$work/controls.txt"
: >"$work/program.txt"
for _ in $(seq "$startupReps"); do
    "$timer" 505x250 "$build/bench/bench_bare_window" 2>/dev/null >>"$work/bare.txt"
    "$timer" 505x250 "$build/bench/bench_controls_window" 2>/dev/null >>"$work/controls.txt"
    # The start-up probe goes through the proxy to a loopback server that answers 204.
    http_proxy="http://127.0.0.1:$probePort" no_proxy= \
        "$timer" 505x250 "$build/morvane-resolver" 2>/dev/null >>"$work/program.txt"
done

echo "== load after the run: $(uptime)" >&2

loadAfterMain=$(loadAverage)

python3 - "$work" "$bodyBytes" <<'EOF' | tee "$work/tables.md"
import json, statistics, sys

work, body = sys.argv[1], int(sys.argv[2])

def numbers(name, column=0):
    with open(f"{work}/{name}") as f:
        return [float(line.split()[column]) for line in f if line.strip()]

medians = {}
for b in json.load(open(f"{work}/extract.json"))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        kind, page, size = b["run_name"].split("/")[:3]
        factor = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        medians[(kind, page, size)] = b["real_time"] * factor

print("### Extraction: the four searches and the rows (median ms)\n")
print("| page | size | extraction | reference scanner | ratio | plain loop (before) |")
print("|---|---|---:|---:|---:|---:|")
for (kind, page, size), ms in medians.items():
    if kind != "extract":
        continue
    ref = medians[("reference", page, size)]
    plain = medians.get(("plain", page, size))
    plainText = f"{plain:.3f}" if plain is not None else "not run"
    mbs = (1 << 20 if size.endswith("M") else 1 << 10) * int(size[:-1]) / (ms / 1e3) / 1e6
    print(f"| {page} | {size} | {ms:.3f} ({mbs:.0f} MB/s) | {ref:.3f} | {ms / ref:.2f}x | {plainText} |")

mib = 1 << 20
print("\n### Fetch of a 100 MiB body from 127.0.0.1 (median; peak: the rise of the process's high-water mark)\n")
print("| | Content-Length | time s | throughput MB/s | peak memory MiB | peak / body | throughput / libcurl's |")
print("|---|---|---:|---:|---:|---:|---:|")
for kind, framing in (("framed", "yes"), ("stream", "no")):
    fetch = statistics.median(numbers(f"fetch-{kind}.txt", 0))
    peak = statistics.median(numbers(f"fetch-{kind}.txt", 2))
    curl = statistics.median(numbers(f"curl-{kind}.txt", 0))
    curlPeak = statistics.median(numbers(f"curl-{kind}.txt", 2))
    print(f"| fetchPage + bytesToText | {framing} | {fetch:.3f} | {body / fetch / 1e6:.0f} | {peak / mib:.0f} | {peak / body:.2f}x | {curl / fetch:.2f}x |")
    print(f"| minimal libcurl program, body kept | {framing} | {curl:.3f} | {body / curl / 1e6:.0f} | {curlPeak / mib:.0f} | {curlPeak / body:.2f}x | 1.00x |")
endless = statistics.median(numbers("fetch-endless.txt", 0))
kept = statistics.median(numbers("fetch-endless.txt", 1))
endlessPeak = statistics.median(numbers("fetch-endless.txt", 2))
print("\n### A body without end and without Content-Length from 127.0.0.1 (median)\n")
print("| | time s | body kept MiB | peak memory MiB | peak / body kept |")
print("|---|---:|---:|---:|---:|")
print(f"| fetchPage + bytesToText | {endless:.3f} | {kept / mib:.0f} | {endlessPeak / mib:.0f} | {endlessPeak / kept:.2f}x |")

bare = statistics.median(numbers("bare.txt"))
controls = statistics.median(numbers("controls.txt"))
program = statistics.median(numbers("program.txt"))
print("\n### Start-up, exec to the window mapped under Xvfb (median ms)\n")
print("| program | ms | ratio to the bare window |")
print("|---|---:|---:|")
print(f"| bare Qt window | {bare:.1f} | 1.00x |")
print(f"| Qt window with the same controls and texts | {controls:.1f} | {controls / bare:.2f}x |")
print(f"| morvane-resolver (probe via a loopback 204 proxy) | {program:.1f} | {program / bare:.2f}x |")
print(f"\nmorvane-resolver / the same controls and texts: {program / controls:.2f}x")
EOF

# ---- One click of the window on large pages (bench_click, offscreen): Enter to rows,
# the peak memory it adds, and the slowest repaint and press after it.
cmake --build "$build" -j2 --target bench_click >&2
echo "== click ($clickReps runs of each, alternating)" >&2
click() {
    QT_QPA_PLATFORM=offscreen "$build/bench/bench_click" "$@"
}
for name in sizes sizes-ticked plain title title-ticked; do
    : >"$work/click-$name.txt"
done
for _ in $(seq "$clickReps"); do
    click sizes 500000 >>"$work/click-sizes.txt"
    click sizes 500000 ticked >>"$work/click-sizes-ticked.txt"
    click plain 10485760 >>"$work/click-plain.txt"
    click title 10485760 >>"$work/click-title.txt"
    click title 10485760 ticked >>"$work/click-title-ticked.txt"
done
echo "== load after the clicks: $(uptime)" >&2

python3 - "$work" <<'EOF' | tee -a "$work/tables.md"
import statistics, sys

work = sys.argv[1]

def median(name, column):
    with open(f"{work}/click-{name}.txt") as f:
        return statistics.median(float(line.split()[column]) for line in f if line.strip())

mib = 1 << 20
print("\n### One click on a large page, Enter to rows (median)\n")
print("| page | rows | Enter to rows s | peak memory added MiB | peak / page | slowest repaint ms | slowest press ms |")
print("|---|---:|---:|---:|---:|---:|---:|")
for name, label in [("sizes", "500k size rows"), ("sizes-ticked", "500k size rows, 调试输出 ticked"),
                    ("plain", "10 MB page, short title"), ("title", "10 MB title"),
                    ("title-ticked", "10 MB title, 调试输出 ticked")]:
    seconds, peak, page, rows = (median(name, c) for c in range(4))
    print(f"| {label} | {rows:.0f} | {seconds:.3f} | {peak / mib:.0f} | {peak / page:.2f}x | "
          f"{median(name, 4):.1f} | {median(name, 5):.1f} |")
print(f"\nTicked / unticked, 500k size rows: {median('sizes-ticked', 0) / median('sizes', 0):.2f}x; "
      f"10 MB title / 10 MB page with a short title: {median('title', 0) / median('plain', 0):.2f}x")
EOF
loadAtEnd=$(loadAverage)

# ---- docs/performance.md: its hand-written part up to the marker line, then this run.
{
    if [ -f "$doc" ]; then
        # Everything up to the marker; all of the file, and then the marker, without one.
        awk -v marker="$marker" '{ print } $0 == marker { found = 1; exit }
            END { if (!found) print "\n" marker }' "$doc"
    else
        printf '# Performance\n\n%s\n' "$marker"
    fi
    printf '\n## Latest run\n\n'
    printf -- '- Date: %s to %s\n' "$startedAt" "$(date -u '+%H:%M UTC')"
    printf -- '- Machine: %s cores (nproc), %s\n' "$(nproc)" "${cpuModel:-CPU model unknown}"
    printf -- '- Load average (1, 5, 15 min): %s at the start, %s after the extraction, fetch and start-up runs, %s at the end\n' \
        "$loadAtStart" "$loadAfterMain" "$loadAtEnd"
    printf -- '- Command: `%s`\n' "$command"
    printf -- '- Source: commit %s\n' "$commit"
    printf -- '- Medians of %s repetitions (extraction, fetch), %s start-ups, %s clicks\n\n' \
        "$reps" "$startupReps" "$clickReps"
    cat "$work/tables.md"
} > "$work/performance.md"
mkdir -p "$(dirname "$doc")"
mv "$work/performance.md" "$doc"
echo "== written: $doc" >&2
