#!/usr/bin/env bash
# The web process's memory over hundreds of dictations (bench/event_memory_bench.py)
# in the test services' world.
#   bench/event_memory.sh [--results N] [--levels N]
exec "$(dirname "${BASH_SOURCE[0]}")/services.sh" event_memory_bench.py "$@"
