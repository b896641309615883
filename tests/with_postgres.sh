#!/usr/bin/env bash
# Runs a command beside a throwaway PostgreSQL cluster that holds the sample
# data, e.g.  tests/with_postgres.sh build ctest --test-dir build
#
# The cluster lives in a new temporary directory, listens on a Unix socket in
# that directory only (no TCP) and is stopped and removed when the command
# ends, also when it fails. The command finds it through VELMAR_TEST_PG, a
# libpq connection string naming the database of the sample data; tests copy
# that database for each case. The server cannot run as root: as root the
# cluster belongs to the system's postgres user (made when missing).
set -euo pipefail

build=$1
shift
generator="$build/bin/make_sample_db"
[ -x "$generator" ] || { echo "with_postgres: $generator is not built" >&2; exit 2; }

bin=$(pg_config --bindir 2>/dev/null || true)
[ -x "$bin/initdb" ] || bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$bin/initdb" ] || { echo "with_postgres: the PostgreSQL server is not installed" >&2; exit 2; }

as_owner=()
if [ "$(id -u)" -eq 0 ]; then
    id -u postgres >/dev/null 2>&1 ||
        useradd --system --home-dir /nonexistent --no-create-home --shell /usr/sbin/nologin postgres
    as_owner=(runuser -u postgres --)
fi

dir=$(mktemp -d /tmp/velmar-pg.XXXXXX)
stop() {
    "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$dir"
}
trap stop EXIT
[ ${#as_owner[@]} -eq 0 ] || chown postgres "$dir"
chmod 700 "$dir"

# Trust is safe here: the socket sits in a directory only its owner (and
# root) can enter, and nothing listens on the network.
"${as_owner[@]}" "$bin/initdb" -D "$dir/data" -U velmar -A trust -E UTF8 --locale=C.UTF-8 \
    --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
"${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
    -o "-c listen_addresses='' -k $dir -c unix_socket_permissions=0700 -c fsync=off" \
    start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }

psql_admin=(psql -X -q -v ON_ERROR_STOP=1 -h "$dir" -U velmar)
"${psql_admin[@]}" -d postgres -c "CREATE DATABASE velmar_sample"
"$generator" --postgres - | "${psql_admin[@]}" -d velmar_sample >/dev/null

export VELMAR_TEST_PG="host=$dir user=velmar dbname=velmar_sample"
echo "PostgreSQL sample cluster: $VELMAR_TEST_PG"
# Not exec: the trap must still run when the command ends.
"$@"
