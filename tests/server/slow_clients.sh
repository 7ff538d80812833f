#!/usr/bin/env bash
# Clients that try to hold the service's workers: 70 connections from one
# address that send a header line every 2 s (the service keeps serving
# others, and drops them once a request has taken 15 s), one connection that
# sends header lines without end (cut off, the service's memory stays put),
# and a body streamed without a length (refused before it is read).
set -euo pipefail
server=$1
out=$3
rm -rf "$out"
mkdir -p "$out"
source "$(dirname "$0")/lib/service.sh"
start_service "$out/server.log" --db "$out/s.sqlite" --quiet --latest 1.0 \
  --download https://scores.quellmark.example/q.apk
pid=$svc_pid
port=$svc_port

python3 - "$port" "$pid" <<'EOF'
import select, socket, subprocess, sys, threading, time
port, pid = int(sys.argv[1]), int(sys.argv[2])

def rss_mb():
    for line in open('/proc/%d/status' % pid):
        if line.startswith('VmRSS:'):
            return int(line.split()[1]) / 1024

def probe():
    t = time.time()
    r = subprocess.run(['curl', '-s', '-o', '/dev/null', '-m', '5', '-w', '%{http_code}',
                        'http://127.0.0.1:%d/api/version?game=quellmark' % port],
                       capture_output=True, text=True)
    return r.stdout, time.time() - t

# 70 slow clients from 127.0.0.2, so that the probes (from 127.0.0.1) are
# another address.
slow = []
for i in range(70):
    s = socket.create_connection(('127.0.0.1', port), source_address=('127.0.0.2', 0))
    s.sendall(b'GET / HTTP/1.1\r\n')
    slow.append(s)
dropped = [None] * len(slow)
stop = False
def trickle():
    k, t0 = 0, time.time()
    while not stop:
        for i, s in enumerate(slow):
            if dropped[i] is not None:
                continue
            try:
                # The service hung up: the socket reads its end.
                if select.select([s], [], [], 0)[0] and not s.recv(4096):
                    raise OSError('closed')
                s.sendall(b'X-%d: a\r\n' % k)
            except OSError:
                dropped[i] = time.time() - t0
        k += 1
        time.sleep(2)
th = threading.Thread(target=trickle, daemon=True)
th.start()
worst = 0.0
t0 = time.time()
while time.time() - t0 < 19:
    code, took = probe()
    if code != "200":
        print('a probe got %r after %.1fs while slow clients were connected' % (code, took))
        sys.exit(1)
    worst = max(worst, took)
    time.sleep(1)
stop = True
th.join()
held = [d for d in dropped if d is None]
for s in slow:
    s.close()
if held:
    print('%d slow clients were still connected after 19 s' % len(held))
    sys.exit(1)
if worst > 2.0:
    print('the slowest probe took %.1fs' % worst)
    sys.exit(1)
print('70 slow clients: probes answered in at most %.2fs, slow clients dropped within %.0fs'
      % (worst, max(dropped)))

# Header lines without end: the connection is cut long before 200 MB.
before = rss_mb()
s = socket.create_connection(('127.0.0.1', port))
s.sendall(b'GET / HTTP/1.1\r\n')
line = b'X-A: ' + b'a' * 8000 + b'\r\n'
sent = 0
try:
    while sent < 200 * 1024 * 1024:
        s.sendall(line)
        sent += len(line)
except OSError:
    pass
s.close()
grown = rss_mb() - before
if sent >= 200 * 1024 * 1024 or grown > 20:
    print('header flood: %d bytes taken, memory grew %.0f MB' % (sent, grown))
    sys.exit(1)
print('header flood cut after %d KB, memory grew %.1f MB' % (sent // 1024, grown))

# A body without a length is refused at once, the connection closed.
s = socket.create_connection(('127.0.0.1', port))
s.settimeout(5)
s.sendall(b'POST /api/scores HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n\r\n')
s.sendall(b'x' * 100000)
reply = s.recv(4096)
if not reply.startswith(b'HTTP/1.1 411 '):
    print('a body without a length got %r' % reply[:60])
    sys.exit(1)
s.close()
EOF
kill -0 "$pid" || { echo "the service died"; exit 1; }
echo "slow clients ok"
