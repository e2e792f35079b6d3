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

# The sending and the capturing namespace joined by one veth pair, $tx in
# $src and $rx in $cap, both up, with IPv6 off so that the kernel sends
# nothing of its own on them.
make_pair_namespaces() {
  ip netns add "$src"
  ip netns add "$cap"
  ip link add "$tx" type veth peer name "$rx"
  ip link set "$tx" netns "$src"
  ip link set "$rx" netns "$cap"
  local ns
  for ns in "$src" "$cap"; do
    ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
  done
  in_src ip link set "$tx" up
  in_cap ip link set "$rx" up
}
