#!/usr/bin/env python3
"""Posts genuine daily runs (with their records, so each is replayed) to the
score service through its proxy, each client thread from an address of its own
in 127.0.0.0/8, and prints what came back: posts taken per second, latency
percentiles and every status seen. Loopback only, bounded in count and time.

  verified_posts.py URL RUNS_FILE BOARD --threads N (--seconds S | --posts N --rate R)

RUNS_FILE holds one run a line ("tenths base64"), as `record_tool bots` writes
them; run i is posted by player i, so every run belongs to one player."""
import argparse, http.client, json, sys, threading, time, urllib.parse


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("url")
    ap.add_argument("runs")
    ap.add_argument("board")
    ap.add_argument("--threads", type=int, default=32)
    ap.add_argument("--seconds", type=float, default=0)
    ap.add_argument("--posts", type=int, default=0)
    ap.add_argument("--rate", type=float, default=0)
    ap.add_argument("--first", type=int, default=0, help="the first run to post")
    a = ap.parse_args()
    runs = [line.split() for line in open(a.runs) if line.strip()]
    u = urllib.parse.urlparse(a.url)
    lock = threading.Lock()
    next_run = [a.first]
    statuses, latencies = {}, []
    start = time.monotonic()
    deadline = start + (a.seconds if a.seconds else 3600)
    total = a.posts if a.posts else len(runs) - a.first

    def take():
        with lock:
            i = next_run[0]
            if i - a.first >= total or i >= len(runs) or time.monotonic() >= deadline:
                return None
            next_run[0] += 1
            return i

    def client(k):
        conn = None
        while True:
            i = take()
            if i is None:
                return
            if a.rate:  # paced: post i leaves at its own moment
                wait = start + (i - a.first) / a.rate - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
            tenths, record = runs[i]
            body = json.dumps({"game": "quellmark", "board": a.board, "player": "%016x" % (0xb000000 + i),
                               "name": "Load Kyle", "score": int(tenths) / 10.0, "version": "dev",
                               "meta": "Spoon Army", "replay": record})
            t0 = time.monotonic()
            status = 0
            for attempt in range(20):
                try:
                    if conn is None:
                        conn = http.client.HTTPConnection(u.hostname, u.port, timeout=60,
                                                          source_address=("127.0.%d.%d" % (1 + k // 250, 1 + k % 250), 0))
                    conn.request("POST", "/api/scores", body, {"Content-Type": "application/json"})
                    r = conn.getresponse()
                    r.read()
                    status = r.status
                    if status in (429, 503):  # as the game does: after Retry-After
                        time.sleep(float(r.getheader("Retry-After", "1")))
                        continue
                    break
                except (OSError, http.client.HTTPException):
                    conn = None
                    status = -1
            took = time.monotonic() - t0
            with lock:
                statuses[status] = statuses.get(status, 0) + 1
                latencies.append(took)

    threads = [threading.Thread(target=client, args=(k,)) for k in range(a.threads)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.monotonic() - start
    latencies.sort()
    pct = lambda p: latencies[min(len(latencies) - 1, int(p * len(latencies)))] if latencies else 0
    taken = statuses.get(200, 0)
    print("posts %d in %.1f s: %.1f taken/s  p50 %.3f s  p99 %.3f s  max %.3f s  statuses %s" % (
        len(latencies), elapsed, taken / elapsed, pct(0.50), pct(0.99), latencies[-1] if latencies else 0,
        json.dumps(dict(sorted(statuses.items())))))


if __name__ == "__main__":
    main()
