# A throwaway PostgreSQL for the bench scripts, sourced: a cluster in $work/pg
# that listens only on a socket in $work (the script's own folder, which it
# sets before sourcing this). Run as root, PostgreSQL's programs run as
# nobody, which initdb needs.
pgbin=${QUELLMARK_PG_BIN:-/usr/lib/postgresql/15/bin}
pg_user=()
pgurl="postgresql://quellmark@/postgres?host=$work"

# PostgreSQL's programs, as that user, from a folder it may enter.
as_pg() { (cd "$work" && "${pg_user[@]}" "$@"); }

# pg_start MAX_CONNECTIONS [LAUNCHER...]: makes the cluster and starts it,
# through LAUNCHER (taskset, say) when given. Commits wait for no disk
# flush, as SQLite's WAL mode with synchronous=NORMAL.
pg_start() {
  local connections=$1
  shift
  mkdir "$work/pg"
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$work" "$work/pg"
    pg_user=(runuser -u nobody --)
  fi
  as_pg "$pgbin/initdb" -D "$work/pg" -U quellmark --auth=trust --locale=C -E UTF8 >/dev/null
  as_pg "$@" "$pgbin/pg_ctl" -D "$work/pg" -l "$work/pg.log" -w \
    -o "-k $work -c listen_addresses= -c synchronous_commit=off -c max_connections=$connections" start >/dev/null
}

# Stops it, if it was started; for the script's clean-up.
pg_stop() {
  if [ -d "$work/pg" ]; then as_pg "$pgbin/pg_ctl" -D "$work/pg" -m fast stop >/dev/null 2>&1 || true; fi
}
