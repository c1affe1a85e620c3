#!/usr/bin/env bash
# A private CUPS scheduler for tests: it listens only on a Unix socket inside DIR (no TCP port,
# no browsing, no web interface), keeps every file and log inside DIR and lets the local user
# submit jobs and administer queues without authentication.
#
#   private-cups.sh start DIR              start it; prints two lines and exits:
#                                            CUPS_SERVER=DIR/cups.sock
#                                            CUPSD_PID=<pid of the scheduler>
#   private-cups.sh queue DIR NAME URI [default]
#                                          add a raw queue NAME sending to URI, e.g.
#                                          socket://127.0.0.1:9100 (lpadmin refuses a query
#                                          part); "default" also makes it the default destination
#   private-cups.sh stop DIR               stop the scheduler started in DIR
#
# DIR must exist and is the caller's to delete after "stop" (its log/ folder helps when a test
# fails). Clients reach the scheduler with CUPS_SERVER set to the printed socket. Run as root
# (CI), the scheduler runs its backends as "lp" and DIR is made readable to it (0755); as
# another user, everything runs as that user.
# Exit status 0 on success; otherwise a message on stderr.
set -euo pipefail

die() { echo "private-cups: $*" >&2; exit 1; }

# A scheduler that has exited may stay a zombie for a while (its parent, this script, is gone):
# that counts as stopped.
running() {
  if [ -r "/proc/$1/stat" ]; then
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
  else
    kill -0 "$1" 2>/dev/null
  fi
}

[ $# -ge 2 ] || die "usage: private-cups.sh start|queue|stop DIR ..."
command=$1
dir=$(cd "$2" 2>/dev/null && pwd) || die "no such folder: $2"
socket="$dir/cups.sock"
pidfile="$dir/cupsd.pid"

start() {
  local cupsd
  cupsd=$(command -v cupsd || true)
  [ -n "$cupsd" ] || [ ! -x /usr/sbin/cupsd ] || cupsd=/usr/sbin/cupsd
  [ -n "$cupsd" ] || die "cupsd not found (Debian package \"cups\"; scripts/deps.sh installs it)"
  command -v lpstat >/dev/null || die "lpstat not found (Debian package \"cups-client\")"
  # A Unix socket path is limited to 107 bytes.
  [ ${#socket} -lt 100 ] || die "folder path too long for a socket: $dir"

  local user group
  if [ "$(id -u)" = 0 ]; then
    user=lp
    group=lp
    # Backends run as lp and must reach the spooled files below DIR.
    chmod 0755 "$dir"
  else
    user=$(id -un)
    group=$(id -gn)
  fi
  mkdir -p "$dir/etc/ppd" "$dir/spool/tmp" "$dir/cache" "$dir/state/certs" "$dir/log"
  [ "$(id -u)" != 0 ] || chown -R "$user:$group" "$dir/spool" "$dir/cache" "$dir/state"

  cat >"$dir/etc/cups-files.conf" <<EOF
User $user
Group $group
SystemGroup root
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ServerBin /usr/lib/cups
DataDir /usr/share/cups
DocumentRoot /usr/share/cups/doc-root
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/printcap
FileDevice No
EOF
  cat >"$dir/etc/cupsd.conf" <<EOF
Listen $socket
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
LogLevel info
MaxLogSize 0
# A printer that is gone fails its job but leaves the queue open for the next one.
ErrorPolicy abort-job
JobRetryLimit 0
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
EOF
  # Raw jobs are accepted as they are, as on a stock installation.
  for f in raw.types raw.convs; do
    [ ! -f "/etc/cups/$f" ] || cp "/etc/cups/$f" "$dir/etc/$f"
  done

  "$cupsd" -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 </dev/null &
  local pid=$!
  echo "$pid" >"$pidfile"
  for _ in $(seq 1 100); do
    if ! running "$pid"; then
      die "cupsd exited at start: $(cat "$dir/log/cupsd.out" "$dir/log/error_log" 2>/dev/null | tail -5)"
    fi
    if [ -S "$socket" ] && CUPS_SERVER="$socket" lpstat -r >/dev/null 2>&1; then
      echo "CUPS_SERVER=$socket"
      echo "CUPSD_PID=$pid"
      return 0
    fi
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  die "cupsd did not answer on $socket within 10 s: $(tail -5 "$dir/log/error_log" 2>/dev/null)"
}

queue() {
  [ $# -ge 2 ] || die "usage: private-cups.sh queue DIR NAME URI [default]"
  local name=$1 uri=$2 out
  # CUPS 2.4 warns that raw queues are deprecated; they still print, so only failures count.
  out=$(CUPS_SERVER="$socket" lpadmin -p "$name" -E -v "$uri" -m raw 2>&1) || die "lpadmin: $out"
  if [ "${3:-}" = default ]; then
    out=$(CUPS_SERVER="$socket" lpadmin -d "$name" 2>&1) || die "lpadmin -d: $out"
  fi
}

stop() {
  [ -f "$pidfile" ] || return 0
  local pid
  pid=$(cat "$pidfile")
  kill "$pid" 2>/dev/null || { rm -f "$pidfile"; return 0; }
  for _ in $(seq 1 50); do
    running "$pid" || { rm -f "$pidfile"; return 0; }
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  rm -f "$pidfile"
}

case $command in
  start) start ;;
  queue) shift 2; queue "$@" ;;
  stop) stop ;;
  *) die "unknown command: $command" ;;
esac
