#!/usr/bin/env bash
# The first Ctrl+V of a fresh process: starts paste_key_bench once per field, page and run,
# selecting only that one `BM_FirstCtrlVInto<field>/<page>`, and prints for each field and page
# the median over the runs of the paste's time, its key click and the memory it added.
#
# Usage: bench/paste_key_fresh.sh [program] [runs]
#   program: build-bench/bench/paste_key_bench unless given; runs: 5 unless given.
#   Pin it as the other benchmarks (taskset -c 4-7 bash bench/paste_key_fresh.sh).
set -euo pipefail
program="${1:-build-bench/bench/paste_key_bench}"
runs="${2:-5}"
fields=(ShownFinalAnswer ShownStatement)
pages=(page_alone page_with_text tables_alone one_table_alone page_20MB_alone page_after_svg_alone
    markdown_file_alone html_file_alone)
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
for field in "${fields[@]}"; do
    for page in "${pages[@]}"; do
        for run in $(seq 1 "$runs"); do
            name="$field.$page.$run"
            "$program" --benchmark_filter="^BM_FirstCtrlVInto$field/$page/" \
                --benchmark_format=json >"$out/$name.json" 2>"$out/$name.log" ||
                { cat "$out/$name.log" >&2; exit 1; }
        done
    done
done
python3 - "$out" "$runs" "${#fields[@]}" "${fields[@]}" "${pages[@]}" <<'EOF'
import json, statistics, sys
folder, runs, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
fields, pages = sys.argv[4:4 + count], sys.argv[4 + count:]
print(f"first Ctrl+V of a fresh process, medians of {runs} runs")
print(f"{'field':<18}{'page':<22}{'paste ms':>10}{'key ms':>10}{'added MB':>10}{'refused':>9}"
      f"{'toasts':>8}")
for field in fields:
    for page in pages:
        rows = []
        for run in range(1, runs + 1):
            with open(f"{folder}/{field}.{page}.{run}.json") as f:
                found = json.load(f)["benchmarks"]
            if not found or found[0].get("error_occurred"):
                sys.exit(f"{field}/{page}: "
                         f"{found[0].get('error_message') if found else 'not run'}")
            rows.append(found[0])
        median = lambda key: statistics.median(row[key] for row in rows)
        print(f"{field:<18}{page:<22}{median('real_time'):>10.2f}{median('key_ms'):>10.2f}"
              f"{median('added_MB'):>10.1f}{min(r['refused'] for r in rows):>9.0f}"
              f"{max(r['toasts'] for r in rows):>8.0f}")
EOF
