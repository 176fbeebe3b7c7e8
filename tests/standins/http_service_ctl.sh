#!/usr/bin/env bash
# Starts or stops the loopback HTTP stand-in in the background for a CTest fixture.
#   http_service_ctl.sh start <state-dir> [option...]   listens on a free port, written to
#                                                       <state-dir>/port; options go to the
#                                                       service (e.g. --tls CERT KEY)
#   http_service_ctl.sh stop <state-dir>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
action="${1:?start|stop}"
state="${2:?state folder}"
shift 2
python=/usr/bin/python3
[ -x "$python" ] || python="$(command -v python3)"

stop() {
  if [ -f "$state/pid" ]; then
    kill "$(cat "$state/pid")" 2>/dev/null || true
    rm -f "$state/pid"
  fi
  rm -f "$state/port"
}

case "$action" in
  start)
    mkdir -p "$state"
    stop
    rm -rf "$state/requests" "$state/answer.json"
    # its own session and no inherited descriptors, so CTest does not wait for it
    setsid "$python" "$here/http_service.py" --state-dir "$state" --port-file "$state/port" "$@" \
      </dev/null >"$state/service.log" 2>&1 &
    echo $! >"$state/pid"
    for _ in $(seq 100); do
      [ -s "$state/port" ] && { echo "listening on port $(cat "$state/port")"; exit 0; }
      sleep 0.1
    done
    echo "the service did not start:" >&2
    cat "$state/service.log" >&2
    stop
    exit 1
    ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop <state-dir>" >&2; exit 2 ;;
esac
