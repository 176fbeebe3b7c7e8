#!/usr/bin/env bash
# Starts or stops nginx as the reverse proxy in front of the loopback service, for a CTest
# fixture (README.md: "Gateway in front of the service").
#   gateway_ctl.sh start <state-dir> <service-state-dir>
#   gateway_ctl.sh stop <state-dir>
set -euo pipefail
action="${1:?start|stop}"
state="${2:?state folder}"
nginx=/usr/sbin/nginx
python=/usr/bin/python3
[ -x "$python" ] || python="$(command -v python3)"

# only a master that is still this nginx is ended: a stale pid may name another process by now
stop() {
  [ -f "$state/nginx.pid" ] || return 0
  local pid
  pid="$(cat "$state/nginx.pid")"
  if [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$nginx" ]; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  rm -f "$state/nginx.pid"
}

free_ports() {
  "$python" -c '
import socket
held = [socket.socket() for _ in range(2)]
for s in held:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in held))'
}

case "$action" in
  start)
    service_state="${3:?service state folder}"
    [ -x "$nginx" ] || { echo "no $nginx: run scripts/install-prereqs.sh test" >&2; exit 1; }
    service_port="$(cat "$service_state/port" 2>/dev/null || true)"
    [ -n "$service_port" ] || { echo "the service has written no port in $service_state" >&2; exit 1; }
    mkdir -p "$state"
    stop
    rm -rf "$state/temp" "$state"/*.log "$state"/*_port
    mkdir -p "$state/temp"
    read -r small_body_port short_wait_port < <(free_ports)
    # started by root, nginx's worker would run as nobody, who cannot reach temporary paths
    # inside a checkout that other accounts may not enter (a clone in a 0700 folder): the
    # worker stays the account that started the gateway
    worker_user=""
    [ "$(id -u)" = 0 ] && worker_user="user root root;"
    cat >"$state/nginx.conf" <<CONF
$worker_user
worker_processes 1;
pid $state/nginx.pid;
error_log $state/error.log info;
events { worker_connections 64; }
http {
  log_format gateway '\$server_port \$status \$content_length';
  access_log $state/access.log gateway;
  client_body_temp_path $state/temp/body;
  proxy_temp_path $state/temp/proxy;
  fastcgi_temp_path $state/temp/fastcgi;
  uwsgi_temp_path $state/temp/uwsgi;
  scgi_temp_path $state/temp/scgi;
  server {
    listen 127.0.0.1:$small_body_port;
    client_max_body_size 100;
    location / { proxy_pass http://127.0.0.1:$service_port; }
  }
  server {
    listen 127.0.0.1:$short_wait_port;
    client_max_body_size 0;
    proxy_read_timeout 1s;
    location / { proxy_pass http://127.0.0.1:$service_port; }
  }
}
CONF
    # -e: the error log before the configuration is read is ours too, not the system's
    if ! setsid "$nginx" -p "$state/" -e "$state/error.log" -c "$state/nginx.conf" \
         </dev/null >"$state/start.log" 2>&1; then
      cat "$state/start.log" "$state/error.log" >&2 2>/dev/null || true
      exit 1
    fi
    for _ in $(seq 100); do
      if [ -s "$state/nginx.pid" ]; then
        echo "$small_body_port" >"$state/small_body_port"
        echo "$short_wait_port" >"$state/short_wait_port"
        echo "gateway $(cat "$state/nginx.pid") on ports $small_body_port, $short_wait_port -> $service_port"
        exit 0
      fi
      sleep 0.1
    done
    echo "nginx wrote no pid file:" >&2
    cat "$state/error.log" >&2 || true
    exit 1
    ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop <state-dir> [<service-state-dir>]" >&2; exit 2 ;;
esac
