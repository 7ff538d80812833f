#!/usr/bin/env python3
"""Posts genuine daily runs (with their records, so each is replayed) to the
score service through its proxy, each client thread from an address of its own
in 127.0.0.0/8, and prints what came back: posts taken per second, latency
percentiles and every status seen. Loopback only, bounded in count and time.

  verified_posts.py URL RUNS_FILE BOARD --threads N [--procs P] (--seconds S | --posts N --rate R)

RUNS_FILE holds one run a line ("tenths base64"), as `record_tool bots` writes
them; run i is posted by player i, so every run belongs to one player. With
--procs the threads are spread over that many processes (run i goes to process
i mod P), so one interpreter's lock does not cap the posts offered."""
import argparse, http.client, json, multiprocessing, sys, threading, time, urllib.parse


def post_share(a, runs, proc, start, deadline, out):
    """Posts this process's share of the runs; sends (statuses, latencies) to out."""
    u = urllib.parse.urlparse(a.url)
    lock = threading.Lock()
    mine = [i for i in range(a.first, len(runs)) if i % a.procs == proc]
    if a.posts:
        mine = [i for i in mine if i - a.first < a.posts]
    bodies = {}
    for i in mine:
        tenths, record = runs[i]
        bodies[i] = json.dumps({"game": "quellmark", "board": a.board, "player": "%016x" % (0xb000000 + i),
                                "name": "Load Kyle", "score": int(tenths) / 10.0, "version": "dev",
                                "meta": "Spoon Army", "replay": record}).encode()
    queue = iter(mine)
    statuses, latencies = {}, []

    def take():
        with lock:
            if time.monotonic() >= deadline:
                return None
            return next(queue, None)

    def client(k):
        conn = None
        address = proc * a.threads + k
        while True:
            i = take()
            if i is None:
                return
            if a.rate:  # paced: post i leaves at its own moment
                wait = start + (i - a.first) / a.rate - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
            t0 = time.monotonic()
            status = 0
            for attempt in range(20):
                try:
                    if conn is None:
                        conn = http.client.HTTPConnection(
                            u.hostname, u.port, timeout=60,
                            source_address=("127.0.%d.%d" % (1 + address // 250, 1 + address % 250), 0))
                    conn.request("POST", "/api/scores", bodies[i], {"Content-Type": "application/json"})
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

    time.sleep(max(0.0, start - time.monotonic()))
    threads = [threading.Thread(target=client, args=(k,)) for k in range(a.threads)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    out.put((statuses, latencies))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("url")
    ap.add_argument("runs")
    ap.add_argument("board")
    ap.add_argument("--threads", type=int, default=32, help="client threads in each process")
    ap.add_argument("--procs", type=int, default=1)
    ap.add_argument("--seconds", type=float, default=0)
    ap.add_argument("--posts", type=int, default=0)
    ap.add_argument("--rate", type=float, default=0)
    ap.add_argument("--first", type=int, default=0, help="the first run to post")
    a = ap.parse_args()
    runs = [line.split() for line in open(a.runs) if line.strip()]
    # Each process readies its bodies before the clock starts.
    start = time.monotonic() + 0.5
    deadline = start + (a.seconds if a.seconds else 3600)
    out = multiprocessing.get_context("fork").Queue()
    procs = [multiprocessing.get_context("fork").Process(target=post_share, args=(a, runs, p, start, deadline, out))
             for p in range(a.procs)]
    for p in procs:
        p.start()
    statuses, latencies = {}, []
    for _ in procs:
        s, lat = out.get()
        for k, v in s.items():
            statuses[k] = statuses.get(k, 0) + v
        latencies += lat
    for p in procs:
        p.join()
    elapsed = time.monotonic() - start
    latencies.sort()
    pct = lambda p: latencies[min(len(latencies) - 1, int(p * len(latencies)))] if latencies else 0
    taken = statuses.get(200, 0)
    print("posts %d in %.1f s: %.1f taken/s  p50 %.3f s  p99 %.3f s  max %.3f s  statuses %s" % (
        len(latencies), elapsed, taken / elapsed, pct(0.50), pct(0.99), latencies[-1] if latencies else 0,
        json.dumps(dict(sorted(statuses.items())))))


if __name__ == "__main__":
    main()
