#!/usr/bin/env bash
# The pages' benchmark (bench/pages_bench.py) in the test services' world.
#   bench/pages.sh [--idle SECONDS] [--starts N]
exec "$(dirname "${BASH_SOURCE[0]}")/services.sh" pages_bench.py "$@"
