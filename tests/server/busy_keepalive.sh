#!/usr/bin/env bash
# Kept-alive connections that never pause, as a proxy's are under load, take
# every worker of a service started with --threads 2; a third connection
# still gets its answer after a reply or two on the busy ones (each told
# "Connection: close" once another waits), not after their thousand-request
# keep-alive runs out. The busy clients lose nothing: every request they send
# is answered, on a new connection where an old one was closed.
set -euo pipefail
server=$1
out=$3
rm -rf "$out"
mkdir -p "$out"
source "$(dirname "$0")/lib/service.sh"
start_service "$out/server.log" --db "$out/s.sqlite" --quiet --threads 2 --rate-address 0 --rate-player 0
port=$svc_port

python3 - "$port" <<'EOF'
import http.client, sys, threading
port = int(sys.argv[1])
path = '/api/version?game=quellmark'
lock = threading.Lock()
sent = [0]
closes = [0]
failures = []
stop = threading.Event()
busy_ready = threading.Barrier(3)

def busy(k):
    conn = None
    first = True
    while not stop.is_set():
        try:
            if conn is None:
                conn = http.client.HTTPConnection('127.0.0.1', port, timeout=10,
                                                  source_address=('127.0.0.%d' % (2 + k), 0))
            conn.request('GET', path)
            r = conn.getresponse()
            r.read()
            if r.status != 200:
                failures.append('busy client %d: status %d' % (k, r.status))
            with lock:
                sent[0] += 1
            if first:
                first = False
                busy_ready.wait()
            if (r.getheader('Connection') or '').lower() == 'close':
                with lock:
                    closes[0] += 1
                conn.close()
                conn = None
        except Exception as e:  # noqa: BLE001 - any failure is the finding
            failures.append('busy client %d: %r' % (k, e))
            stop.set()

threads = [threading.Thread(target=busy, args=(k,)) for k in range(2)]
for t in threads:
    t.start()
busy_ready.wait()  # both workers are taken, each by a connection kept alive
with lock:
    before = sent[0]
waiting = http.client.HTTPConnection('127.0.0.1', port, timeout=30, source_address=('127.0.0.9', 0))
waiting.request('GET', path)
answer = waiting.getresponse()
answer.read()
with lock:
    between = sent[0] - before
stop.set()
for t in threads:
    t.join()
print('the waiting connection got %d after %d replies on the busy ones; %d of their %d were "close"'
      % (answer.status, between, closes[0], sent[0]))
ok = answer.status == 200 and between < 50 and not failures and closes[0] >= 1
for f in failures[:5]:
    print(f)
sys.exit(0 if ok else 1)
EOF
echo "busy kept-alive connections leave room for the next: ok"
