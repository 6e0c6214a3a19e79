#!/usr/bin/env bash
# Runs one libFuzzer target: FUZZER SEEDS CORPUS. New inputs go to CORPUS (kept between
# runs in the build folder); SEEDS, the repository's small corpus, is only read.
# ORVANTA_FUZZ_SECONDS sets the time (default 30), ORVANTA_FUZZ_SEED the random seed (default
# 0: a new one each run; CI fixes it so its runs repeat). Any crash, leak or sanitizer report
# fails the run and leaves the input beside CORPUS.
set -euo pipefail
fuzzer=$1 seeds=$2 corpus=$3
mkdir -p "$corpus" "$corpus.crashes"
exec "$fuzzer" -max_total_time="${ORVANTA_FUZZ_SECONDS:-30}" -seed="${ORVANTA_FUZZ_SEED:-0}" -timeout=20 -rss_limit_mb=2560 \
  -print_final_stats=1 -artifact_prefix="$corpus.crashes/" "$corpus" "$seeds"
