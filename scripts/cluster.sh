#!/usr/bin/env bash
# Several parvani-server nodes on one machine, sharing a private PostgreSQL 15 and a private
# Redis 7, all kept in one folder of your choice:
#
#   bash scripts/cluster.sh start FOLDER [NODES]   # default 3 nodes
#   bash scripts/cluster.sh status FOLDER
#   bash scripts/cluster.sh stop FOLDER
#
# PostgreSQL listens on a unix socket in FOLDER only, Redis and the nodes on 127.0.0.1 only.
# Run as root, PostgreSQL runs as the postgres user, Redis as redis and the nodes as nobody.
# Node i (1, 2, ...) serves HTTP on BASE + 10 i, realtime on BASE + 10 i + 1 and chat on
# BASE + 10 i + 2, BASE being PARVANI_CLUSTER_PORT (default 18000). Everything is stopped by
# the process IDs kept in FOLDER. Build first (scripts/setup.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${PARVANI_BUILD_DIR:-$here/build}"
pg_bin=/usr/lib/postgresql/15/bin
base="${PARVANI_CLUSTER_PORT:-18000}"
pg_port=$((base + 1))
redis_port=$((base + 2))

usage() { echo "usage: $0 start FOLDER [NODES] | status FOLDER | stop FOLDER" >&2; exit 2; }
[[ $# -ge 2 ]] || usage
cmd="$1"
mkdir -p "$2"
dir="$(cd "$2" && pwd)"

# Runs a command as `user` when we are root, else as ourselves.
as() {
  local user="$1"; shift
  if [[ $(id -u) -eq 0 ]]; then
    setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups -- "$@"
  else
    "$@"
  fi
}
# The same in the background: `as_bg USER COMMAND... &`. The subshell that & makes replaces
# itself with the command (setpriv then does the same), so that $! is the command's own
# process ID.
as_bg() {
  local user="$1"; shift
  if [[ $(id -u) -eq 0 ]]; then
    exec setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups -- "$@"
  else
    exec "$@"
  fi
}

alive() { [[ -f "$1" ]] && kill -0 "$(head -1 "$1")" 2>/dev/null; }

db_url() { echo "postgresql:///parvani?host=$dir/pg-socket&port=$pg_port&user=postgres"; }

start() {
  local nodes="${1:-3}"
  [[ -x "$build_dir/parvani-server" ]] || { echo "build first: bash scripts/setup.sh" >&2; exit 1; }
  for tool in "$pg_bin/postgres" /usr/bin/redis-server; do
    [[ -x "$tool" ]] || { echo "$tool is missing: bash scripts/setup.sh installs it" >&2; exit 1; }
  done
  local pg_user=postgres redis_user=redis node_user=nobody
  if [[ $(id -u) -ne 0 ]]; then pg_user="$(id -un)"; redis_user="$pg_user"; node_user="$pg_user"; fi

  if ! alive "$dir/pg/postmaster.pid"; then
    mkdir -p "$dir/pg-socket"
    if [[ ! -f "$dir/pg/PG_VERSION" ]]; then
      mkdir -p "$dir/pg"
      [[ $(id -u) -eq 0 ]] && chown postgres: "$dir/pg" "$dir/pg-socket"
      chmod 700 "$dir/pg"
      as "$pg_user" "$pg_bin/initdb" -D "$dir/pg" -A trust -U postgres -E UTF8 --locale=C >"$dir/initdb.log"
    fi
    as_bg "$pg_user" "$pg_bin/postgres" -D "$dir/pg" -k "$dir/pg-socket" -p "$pg_port" -c listen_addresses= \
      >>"$dir/postgres.log" 2>&1 &
    for _ in $(seq 100); do "$pg_bin/pg_isready" -q -h "$dir/pg-socket" -p "$pg_port" && break; sleep 0.1; done
    "$pg_bin/psql" -q -h "$dir/pg-socket" -p "$pg_port" -U postgres -tc "SELECT 1 FROM pg_database WHERE datname = 'parvani'" |
      grep -q 1 || "$pg_bin/createdb" -h "$dir/pg-socket" -p "$pg_port" -U postgres parvani
    echo "postgresql: $(db_url) (process $(head -1 "$dir/pg/postmaster.pid"))"
  fi

  if ! alive "$dir/redis.pid"; then
    mkdir -p "$dir/redis"
    [[ $(id -u) -eq 0 ]] && chown redis: "$dir/redis"
    as_bg "$redis_user" /usr/bin/redis-server --port "$redis_port" --bind 127.0.0.1 --save "" --appendonly no \
      --dir "$dir/redis" --daemonize no >>"$dir/redis.log" 2>&1 &
    echo $! >"$dir/redis.pid"
    for _ in $(seq 100); do redis-cli -p "$redis_port" ping >/dev/null 2>&1 && break; sleep 0.1; done
    echo "redis: redis://127.0.0.1:$redis_port (process $(cat "$dir/redis.pid"))"
  fi

  [[ -f "$dir/token_secret" ]] || (umask 077; head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$dir/token_secret")
  [[ $(id -u) -eq 0 ]] && chown "$node_user" "$dir/token_secret"
  for i in $(seq "$nodes"); do
    local pidfile="$dir/node-$i.pid" http=$((base + 10 * i))
    alive "$pidfile" && continue
    PARVANI_TOKEN_SECRET="$(cat "$dir/token_secret")" as_bg "$node_user" "$build_dir/parvani-server" \
      --database "$(db_url)" --redis "redis://127.0.0.1:$redis_port" --node-name "node-$i" \
      --public-address "127.0.0.1:$http" --http-port "$http" --realtime-port $((http + 1)) --chat-port $((http + 2)) \
      --log-level warn >>"$dir/node-$i.log" 2>&1 &
    echo $! >"$pidfile"
    for _ in $(seq 100); do curl -sf "http://127.0.0.1:$http/healthz" >/dev/null && break; sleep 0.1; done
    echo "node-$i: http://127.0.0.1:$http (process $(cat "$pidfile")): $(curl -s "http://127.0.0.1:$http/healthz" | tr '\n' ' ')"
  done
  echo "clients: build/parvani --server 127.0.0.1:$((base + 10))  (or any node's HTTP port)"
}

status() {
  for f in "$dir"/node-*.pid "$dir/redis.pid" "$dir/pg/postmaster.pid"; do
    [[ -f "$f" ]] || continue
    if alive "$f"; then echo "$(basename "$f" .pid): running (process $(head -1 "$f"))"; else echo "$(basename "$f" .pid): stopped"; fi
  done
}

# SIGTERM to the nodes (each stops cleanly and takes its rooms out of the directory), then
# Redis, then a fast shutdown of PostgreSQL (SIGINT), each by its process ID.
stop() {
  local pid
  for f in "$dir"/node-*.pid "$dir/redis.pid"; do
    [[ -f "$f" ]] || continue
    pid="$(cat "$f")"
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$f"
  done
  if alive "$dir/pg/postmaster.pid"; then
    pid="$(head -1 "$dir/pg/postmaster.pid")"
    kill -INT "$pid"
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  echo "stopped; the data stays in $dir"
}

case "$cmd" in
  start) start "${3:-3}" ;;
  status) status ;;
  stop) stop ;;
  *) usage ;;
esac
