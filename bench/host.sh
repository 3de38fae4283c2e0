#!/usr/bin/env bash
# The album host beside nginx, both serving the same 1,000 pictures of 50 KB from one folder
# on 127.0.0.1 to `curl --parallel --parallel-max 10`; then the resident memory of each while
# 2,000 idle connections are open to it.
#   bench/host.sh [runs]         (default 5; the median is reported)
#   bench/host.sh --tls [runs]   the same over HTTPS, both with one self-signed certificate
#                                (made with `openssl req`); the idle connections have
#                                finished their handshakes
# Installs nginx-light when missing; nginx runs unprivileged, in the foreground, with its
# own configuration in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5
tls=0
for arg in "$@"; do
    case $arg in
    --tls) tls=1 ;;
    *) runs=$arg ;;
    esac
done
scheme=http
[ "$tls" -eq 0 ] || scheme=https
pictures=1000
idle=2000

command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nginx-light >/dev/null
nginx=$(command -v nginx || echo /usr/sbin/nginx)
build=build/release
cmake --preset release >/dev/null
cmake --build --preset release --target albumhost >/dev/null

tmp=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

# ROOT/bench/album/NNNN.jpg: what the host serves at /bench/album/1/pic/NNNN.jpg and nginx
# at /bench/album/NNNN.jpg.
mkdir -p "$tmp/root/bench/album" "$tmp/nginx"
for i in $(seq -f %04g 1 $pictures); do
    head -c 51200 /dev/urandom >"$tmp/root/bench/album/$i.jpg"
done
curl_tls=()
host_tls=()
nginx_tls=""
if [ "$tls" -eq 1 ]; then
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 \
        -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
        -keyout "$tmp/key.pem" -out "$tmp/cert.pem" 2>/dev/null
    curl_tls=(--cacert "$tmp/cert.pem")
    host_tls=(--tls-cert "$tmp/cert.pem" --tls-key "$tmp/key.pem")
    nginx_tls="ssl; ssl_certificate $tmp/cert.pem; ssl_certificate_key $tmp/key.pem"
fi
chmod -R a+rX "$tmp"

# A user nginx may run as without privileges.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    chown -R nobody:nogroup "$tmp/nginx"
fi

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

nginx_port=$(free_port)
cat >"$tmp/nginx/nginx.conf" <<EOF
daemon off;
worker_processes auto;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 100000;
    keepalive_timeout 60s;
    types { image/jpeg jpg; }
    client_body_temp_path $tmp/nginx/body;
    proxy_temp_path $tmp/nginx/proxy;
    fastcgi_temp_path $tmp/nginx/fastcgi;
    uwsgi_temp_path $tmp/nginx/uwsgi;
    scgi_temp_path $tmp/nginx/scgi;
    server {
        listen 127.0.0.1:$nginx_port $nginx_tls;
        root $tmp/root;
    }
}
EOF
"${as_user[@]}" "$nginx" -e "$tmp/nginx/error.log" -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" &
nginx_pid=$!
pids+=("$nginx_pid")

# The per-client limit raised: the idle connections below all come from one address.
"$build/albumhost/albumhost" --port 0 --root "$tmp/root" --max-per-client 10000 \
    --idle-timeout-ms 600000 "${host_tls[@]}" >"$tmp/host.out" 2>"$tmp/host.err" &
host_pid=$!
pids+=("$host_pid")
for _ in $(seq 100); do
    grep -q "listening on" "$tmp/host.out" 2>/dev/null && break
    sleep 0.1
done
host_address=$(sed -n 's/^listening on //p' "$tmp/host.out")
for _ in $(seq 100); do
    curl -s "${curl_tls[@]}" -o /dev/null "$scheme://127.0.0.1:$nginx_port/bench/album/0001.jpg" && break
    sleep 0.1
done

# curl config files: every picture once, bodies thrown away.
for i in $(seq -f %04g 1 $pictures); do
    printf 'url = "%s://%s/bench/album/1/pic/%s.jpg"\noutput = "/dev/null"\n' "$scheme" "$host_address" "$i"
done >"$tmp/host.urls"
for i in $(seq -f %04g 1 $pictures); do
    printf 'url = "%s://127.0.0.1:%s/bench/album/%s.jpg"\noutput = "/dev/null"\n' "$scheme" "$nginx_port" "$i"
done >"$tmp/nginx.urls"

# Milliseconds to fetch every picture; fails unless all of them answered 200.
fetch() {
    local start end ok
    start=$(date +%s%N)
    ok=$(curl -s "${curl_tls[@]}" --no-progress-meter --parallel --parallel-max 10 -w '%{http_code}\n' -K "$1" 2>/dev/null | grep -c '^200$' || true)
    end=$(date +%s%N)
    if [ "$ok" -ne $pictures ]; then
        echo "only $ok of $pictures pictures answered 200 ($1)" >&2
        exit 1
    fi
    echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

fetch "$tmp/host.urls" >/dev/null # warm both: the file cache, the host's first answers
fetch "$tmp/nginx.urls" >/dev/null
host_times=()
nginx_times=()
for _ in $(seq "$runs"); do
    host_times+=("$(fetch "$tmp/host.urls")")
    nginx_times+=("$(fetch "$tmp/nginx.urls")")
done
host_ms=$(printf '%s\n' "${host_times[@]}" | median)
nginx_ms=$(printf '%s\n' "${nginx_times[@]}" | median)
echo "$pictures pictures of 50 KB over ${scheme^^}, curl --parallel --parallel-max 10, median of $runs runs"
echo "  albumhost: ${host_ms} ms   (runs: ${host_times[*]})"
echo "  nginx:     ${nginx_ms} ms   (runs: ${nginx_times[*]})"
awk -v h="$host_ms" -v n="$nginx_ms" 'BEGIN { printf "  ratio host / nginx: %.2f (goal: at most 1.5)\n", h / n }'

# Resident memory (kB) of a process and its children (nginx's workers).
resident() {
    local total=0 p
    for p in "$1" $(pgrep -P "$1" || true); do
        total=$((total + $(awk '/^VmRSS:/ {print $2}' "/proc/$p/status")))
    done
    echo $total
}

# Opens $idle connections to 127.0.0.1:PORT, waits until they are all accepted, prints the
# server's resident memory before and with them, checks a request is still answered, closes.
idle_memory() {
    python3 - "$1" "$2" "$idle" "${curl_tls[1]:-}" <<'EOF'
import resource, socket, ssl, subprocess, sys, time
port, pid, count, ca = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
context = ssl.create_default_context(cafile=ca) if ca else None
def connect():
    s = socket.create_connection(("127.0.0.1", port))
    return context.wrap_socket(s, server_hostname="127.0.0.1") if context else s
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
def resident():
    pids = [pid] + subprocess.run(["pgrep", "-P", pid], capture_output=True, text=True).stdout.split()
    total = 0
    for p in pids:
        for line in open(f"/proc/{p}/status"):
            if line.startswith("VmRSS:"):
                total += int(line.split()[1])
    return total
before = resident()
held = []
for _ in range(count):
    held.append(connect())
time.sleep(1.0)
during = resident()
start = time.monotonic()
probe = connect()
probe.sendall(b"GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
answer = probe.recv(100)
served_ms = (time.monotonic() - start) * 1000
print(before, during, int(answer.startswith(b"HTTP/1.1")), round(served_ms, 1))
for s in held:
    s.close()
EOF
}
host_port=${host_address##*:}
read -r hb hd hok hms < <(idle_memory "$host_port" "$host_pid")
read -r nb nd nok nms < <(idle_memory "$nginx_port" "$nginx_pid")
echo "$idle idle connections open: resident memory (kB), before -> with them"
echo "  albumhost: $hb -> $hd (+$(((hd - hb) / 1024)) MiB, $(((hd - hb) * 1024 / idle)) bytes each); a request beside them answered: $hok, in $hms ms"
echo "  nginx:     $nb -> $nd (+$(((nd - nb) / 1024)) MiB, $(((nd - nb) * 1024 / idle)) bytes each); a request beside them answered: $nok, in $nms ms"

kill -TERM "$host_pid"
wait "$host_pid" || true
echo "  $(tail -n 1 "$tmp/host.err")"
