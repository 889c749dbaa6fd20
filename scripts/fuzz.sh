#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for N seconds (default 60)
# on its seeds and, when present, the shared real-world corpus. New inputs go to
# build-fuzz/corpus/<target>/, crashes to build-fuzz/crashes/<target>/; a summary ends the run.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
seconds="${1:-60}"
shift $(( $# > 0 ? 1 : 0 ))
build="$root/build-fuzz"
corpus_root="${SONDERLANE_CORPUS:-$root/../shared/corpus}"

# Target, then the shared corpus folders it reads (relative to the corpus root).
declare -A shared=(
  [tags]="tags"
  [stream_title]="icy"
  [tag_blocks]="tags"
  [chapters]="tags"
  [playlist]="playlists"
  [ini]=""
  [ini_numbers]=""
  [stream_playlist]="playlists"
  [directory_answers]="directory-json opml"
  [feed]="feeds"
  [podcast_json]="chapters-json"
  [opml]="opml"
)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(tags stream_title tag_blocks chapters playlist ini ini_numbers stream_playlist directory_answers feed podcast_json opml)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSONDERLANE_FUZZ=ON -DSONDERLANE_BENCH=OFF >/dev/null || exit 1
ninja -C "$build" -j2 "${targets[@]/#/fuzz_}" || exit 1

summary=()
failed=0
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/crashes/$t"
  dirs=("$build/corpus/$t" "$root/fuzz/seeds/$t")
  for d in ${shared[$t]:-}; do
    if [ -d "$corpus_root/$d" ]; then dirs+=("$corpus_root/$d"); else echo "($corpus_root/$d absent: seeds only)"; fi
  done
  log="$build/crashes/$t/fuzz.log"
  before=$(find "$build/crashes/$t" -type f ! -name fuzz.log | wc -l)
  echo "== $t: ${seconds}s"
  # Tag files in the corpus are up to a few hundred KB; the first 64 KB hold what the parsers read
  # at the start, and the end of a file still reaches the parsers that read from the end.
  # The targets' scratch folders go to a folder of the run: libFuzzer ends without exit handlers.
  scratch="$build/tmp/$t"
  mkdir -p "$scratch"
  TMPDIR="$scratch" nice "$build/fuzz/fuzz_$t" "${dirs[@]}" -max_total_time="$seconds" \
    -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/crashes/$t/" >"$log" 2>&1
  rc=$?
  rm -rf "$scratch"
  after=$(find "$build/crashes/$t" -type f ! -name fuzz.log | wc -l)
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*')
  status="ok"
  if [ "$rc" -ne 0 ] || [ "$after" -gt "$before" ]; then
    status="FOUND $((after - before)) new crash file(s), see $log"
    failed=1
  fi
  summary+=("$(printf '%-13s %6ss  %10s execs  %7s exec/s  cov %6s  %s' "$t" "$seconds" "${execs:-?}" "${speed:-?}" "${cov:-?}" "$status")")
done
echo
echo "target        time          executions        speed   coverage"
printf '%s\n' "${summary[@]}"
exit "$failed"
