#!/usr/bin/env bash
# quellmark-server's command line and its HTTPS: --help and --version exit 0,
# mistakes exit 2, an unreadable certificate stops it with a reason; with a
# certificate it answers over TLS only; a client that stops halfway through
# its headers is dropped after the read timeout.
set -euo pipefail
server=$1
out=$3
rm -rf "$out"
mkdir -p "$out"

"$server" --help | grep -q '^Usage: quellmark-server' || exit 1
"$server" --version | grep -q '^quellmark-server ' || exit 1
for bad in "--frobnicate" "--db" "--db x --listen nowhere" "--db x --cert only.pem"; do
  status=0
  # shellcheck disable=SC2086
  "$server" $bad 2>"$out/err.txt" || status=$?
  [ $status -eq 2 ] || { echo "'$bad' exited $status"; exit 1; }
  grep -q '^quellmark-server: ' "$out/err.txt" || { cat "$out/err.txt"; exit 1; }
done
status=0
"$server" --db "$out/s.sqlite" --listen 127.0.0.1:0 --cert "$out/none.pem" --key "$out/none.key" \
  2>"$out/err.txt" || status=$?
[ $status -eq 1 ] && grep -q 'cannot load the certificate' "$out/err.txt" || { cat "$out/err.txt"; exit 1; }

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$out/key.pem" -out "$out/cert.pem" 2>/dev/null
source "$(dirname "$0")/lib/service.sh"
start_service "$out/server.log" --db "$out/s.sqlite" --cert "$out/cert.pem" --key "$out/key.pem" \
  --latest 0.10.1 --download https://scores.quellmark.example/q.apk
port=$svc_port
reply=$(curl -fsS --cacert "$out/cert.pem" "https://127.0.0.1:$port/api/version?game=quellmark")
[ "$reply" = '{"url":"https://scores.quellmark.example/q.apk","version":"0.10.1"}' ] || {
  echo "reply: $reply"; exit 1; }
# Plain HTTP on the TLS port gets nothing.
if curl -fsS -m 5 "http://127.0.0.1:$port/api/version?game=quellmark" >/dev/null 2>&1; then
  echo "plain HTTP answered on the TLS port"; exit 1
fi

# Half a request, then silence: the service hangs up within its read timeout.
start_service "$out/plain.log" --db "$out/s.sqlite"
port2=$svc_port
exec 3<>"/dev/tcp/127.0.0.1/$port2"
printf 'GET /api/version?game=quellmark HTTP/1.1\r\nHost: x\r\n' >&3
start=$(date +%s)
timeout 20 cat <&3 >/dev/null || { echo "a stalled client was not dropped"; exit 1; }
waited=$(($(date +%s) - start))
exec 3<&-
[ $waited -le 10 ] || { echo "dropped only after ${waited}s"; exit 1; }
echo "command line and TLS ok (stalled client dropped after ${waited}s)"
