# Sourced by the scripts that wait for a program's event: polls a condition
# (a shell text) every 50 ms, for a minute at most, since the machine may be
# busy. 0 once it holds, 1 when the minute ran out.
until_true() {
  for _ in $(seq 1200); do
    eval "$1" && return 0
    sleep 0.05
  done
  return 1
}
