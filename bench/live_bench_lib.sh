# Shared by the live benchmark scripts, which set $src and $cap (the sending
# and the capturing network namespace) before they use these.
in_src() { ip netns exec "$src" "$@"; }
in_cap() { ip netns exec "$cap" "$@"; }

# CPU time (user and system, all threads) that a process has used, in ns.
cpu_ns() {
  cat /proc/"$1"/task/*/schedstat | awk '{sum += $1} END {printf "%.0f\n", sum}'
}

# The median of the numbers on standard input (blank-separated).
median() { tr ' ' '\n' | { grep -v '^$' || true; } | sort -n | awk 'NR {v[NR]=$1} END {if (NR) print v[int((NR+1)/2)]}'; }
