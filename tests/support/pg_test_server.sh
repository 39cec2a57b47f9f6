#!/usr/bin/env bash
# The throwaway PostgreSQL server of the tests (the CTest fixture pg_server_start / pg_server_stop).
#   pg_test_server.sh start STATE_DIR   initdb in a new temporary folder, start on a free 127.0.0.1 port, write
#                                       STATE_DIR/conninfo (what VELMORA_TEST_PG holds) and STATE_DIR/datadir
#   pg_test_server.sh stop STATE_DIR    stop the server STATE_DIR names and remove its folder
# As root the server runs as the `postgres` user (initdb refuses root); otherwise as the caller.
set -euo pipefail

bindir=${VELMORA_PG_BINDIR:-/usr/lib/postgresql/15/bin}
action=${1:?start or stop}
state=${2:?state folder}

as_server=()
if [ "$(id -u)" -eq 0 ]; then
    if ! id postgres >/dev/null 2>&1; then
        echo "no postgres user: install postgresql-15 (tools/deps.sh)" >&2
        exit 1
    fi
    as_server=(runuser -u postgres --)
fi

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }

stop_server() {
    [ -f "$state/datadir" ] || return 0
    local dir
    dir=$(cat "$state/datadir")
    rm -f "$state/conninfo" "$state/datadir"
    case "$dir" in
    /*/velmora-pg.*) ;;
    *)
        echo "refusing to remove $dir" >&2
        return 1
        ;;
    esac
    if [ -f "$dir/data/postmaster.pid" ]; then
        "${as_server[@]}" "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
}

free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start_server() {
    [ -x "$bindir/initdb" ] || {
        echo "no PostgreSQL server in $bindir: install postgresql-15 (tools/deps.sh)" >&2
        exit 1
    }
    mkdir -p "$state"
    # A server a killed run left behind goes first.
    stop_server
    local started dir
    started=$(now)
    # As root the folder is in /tmp, where the postgres user can reach it.
    local tmp=${TMPDIR:-/tmp}
    [ ${#as_server[@]} -eq 0 ] || tmp=/tmp
    dir=$(mktemp -d "$tmp/velmora-pg.XXXXXX")
    echo "$dir" >"$state/datadir"
    [ ${#as_server[@]} -eq 0 ] || chown postgres: "$dir"
    # C.UTF-8 keeps the databases UTF-8 whatever the caller's locale is.
    "${as_server[@]}" "$bindir/initdb" -D "$dir/data" -U postgres -E UTF8 --locale=C.UTF-8 --auth=trust --no-sync \
        >"$dir/initdb.log" 2>&1 || {
        cat "$dir/initdb.log" >&2
        exit 1
    }
    # Trust only on the loopback address and the private socket folder.
    printf 'local all all trust\nhost all all 127.0.0.1/32 trust\n' | "${as_server[@]}" tee "$dir/data/pg_hba.conf" >/dev/null
    local port tries=0
    while :; do
        port=$(free_port)
        if "${as_server[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
            -o "-c port=$port -c listen_addresses=127.0.0.1 -c unix_socket_directories=$dir -c fsync=off" \
            -o "-c synchronous_commit=off -c full_page_writes=off" start >/dev/null; then
            break
        fi
        # Another program may have taken the port between the look-up and the start.
        tries=$((tries + 1))
        if [ $tries -ge 5 ] || ! grep -q 'could not bind' "$dir/server.log"; then
            cat "$dir/server.log" >&2
            exit 1
        fi
    done
    # pg_ctl waited for the server; pg_isready confirms it answers on the address the tests use.
    "$bindir/pg_isready" -q -h 127.0.0.1 -p "$port" -t 30 || {
        cat "$dir/server.log" >&2
        exit 1
    }
    echo "host=127.0.0.1 port=$port user=postgres dbname=postgres" >"$state/conninfo"
    echo "PostgreSQL test server on 127.0.0.1:$port ($dir) started in $(elapsed "$started") s"
}

case "$action" in
start) start_server ;;
stop)
    started=$(now)
    stop_server
    echo "PostgreSQL test server stopped and removed in $(elapsed "$started") s"
    ;;
*)
    echo "usage: $0 start|stop STATE_DIR" >&2
    exit 2
    ;;
esac
