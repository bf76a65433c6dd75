#!/usr/bin/env bash
# A one-machine Slurm for the cluster test (tests/testthat/test-r-slurm.R): this host as its one
# node, with its real CPU count and memory, and a munge of its own.
#
#   tools/slurm-local.sh start  [DIR]   brings it up and waits until the node is idle and
#                                       `srun hostname` runs
#   tools/slurm-local.sh status [DIR]   says which of its daemons run, and what sinfo shows
#   tools/slurm-local.sh stop   [DIR]   ends every daemon that start began, and checks that
#                                       none is left
#
# DIR (or ZELK_SLURM_DIR; /tmp/zelk-slurm when neither is given) holds everything: the config,
# munge's key and socket, the controller's state, slurmd's spool, the pid files and the logs.
# Nothing under /etc is read or written: the daemons get the config with -f, the clients through
# SLURM_CONF, and munge's socket is named in the config (AuthInfo), so a Slurm or munge that the
# host may run is left alone. After `start`, `. DIR/env` sets SLURM_CONF for a shell's sbatch,
# squeue and srun.
#
# It runs as root in a container without systemd: no cgroups (proctrack/linuxproc, task/none,
# no job accounting), and the daemons run as root. Debian's slurmctld, slurmd and munge packages
# (tools/packages.txt) provide the programs; their install starts no daemon in this container,
# since its /usr/sbin/policy-rc.d denies every start. On a host that lets an install start them,
# they run with Debian's /etc config (Debian ships no slurm.conf, so only munged stays up); end
# it with `service munge stop`, or leave it: it has another socket, and start takes ports that
# nothing listens on. The install's own files under /etc (/etc/munge/munge.key, the init scripts,
# the munge and slurm users) are the packages' and stay; nothing here uses them.
#
# ZELK_SLURM_PORT: the controller's port; slurmd takes the next one. Unset, start takes the first
# pair from 6817 on that nothing on this host listens on (another Slurm of this script's, or the
# host's). ZELK_SLURM_WAIT: how long start waits for the node (120 s).
set -euo pipefail

usage() { echo "usage: $0 start|status|stop [DIR]" >&2; exit 2; }
[ $# -ge 1 ] || usage
action=$1
dir=${2:-${ZELK_SLURM_DIR:-/tmp/zelk-slurm}}
# An absolute path: the daemons' command lines and config name it, and stop looks for it there.
if [ "$action" = start ]; then mkdir -p "$dir"; fi
if [ -d "$dir" ]; then dir=$(cd "$dir" && pwd -P); fi
# How long start waits for the node to come up before it gives up (seconds, polled each second).
wait_max=${ZELK_SLURM_WAIT:-120}

conf=$dir/etc/slurm.conf
sock=$dir/munge/munge.socket
pids=("$dir/run/slurmd.pid" "$dir/run/slurmctld.pid" "$dir/munge/munged.pid")

say() { echo "[slurm-local] $*"; }

# The pid in a pid file, if that process still runs.
alive() {
  local f=$1 pid
  [ -s "$f" ] || return 1
  pid=$(cat "$f")
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}

# Whether something listens on TCP port $1 of this host (IPv4 or IPv6; state 0A is LISTEN).
port_busy() {
  local hex
  hex=$(printf '%04X' "$1")
  grep -qE "^ *[0-9]+: [0-9A-F]+:$hex [0-9A-F]+:[0-9A-F]+ 0A " /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

pick_port() {
  if [ -n "${ZELK_SLURM_PORT:-}" ]; then
    port=$ZELK_SLURM_PORT
    return 0
  fi
  port=6817
  while port_busy "$port" || port_busy $((port + 1)); do
    port=$((port + 2))
    [ "$port" -lt 7817 ] || { say "no free pair of ports from 6817 to 7817"; return 1; }
  done
}

write_config() {
  local node host
  pick_port
  # slurmd -C: this host's own line (CPUs, sockets, cores, threads, RealMemory), as slurmd will
  # register it; a node configured with more than it finds would be drained.
  node=$(slurmd -C | grep '^NodeName=')
  host=$(hostname -s)
  mkdir -p "$dir/etc" "$dir/state" "$dir/spool" "$dir/log" "$dir/run" "$dir/munge" "$dir/jobs"
  chmod 700 "$dir/munge"
  : > "$dir/etc/plugstack.conf"
  cat > "$conf" <<EOF
# Written by tools/slurm-local.sh: one node, this host, no cgroups.
ClusterName=zelk
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$sock
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/run/slurmctld.pid
SlurmdPidFile=$dir/run/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
PlugStackConfig=$dir/etc/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
SlurmctldTimeout=30
SlurmdTimeout=30
$node NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=main Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
  cat > "$dir/env" <<EOF
export SLURM_CONF=$conf
EOF
}

start_munge() {
  if [ ! -s "$dir/munge/munge.key" ]; then
    mungekey --create --keyfile="$dir/munge/munge.key" --bits=1024
  fi
  chmod 400 "$dir/munge/munge.key"
  munged --socket="$sock" --key-file="$dir/munge/munge.key" --pid-file="$dir/munge/munged.pid" \
    --log-file="$dir/munge/munged.log" --seed-file="$dir/munge/munged.seed" --force
  munge -n -S "$sock" | unmunge -S "$sock" > /dev/null
}

start() {
  if alive "$dir/run/slurmctld.pid" > /dev/null; then
    say "already running in $dir"
    status
    return 0
  fi
  write_config
  alive "$dir/munge/munged.pid" > /dev/null || start_munge
  export SLURM_CONF=$conf
  slurmctld -f "$conf"
  slurmd -f "$conf"
  local i=0 state=""
  while [ "$i" -lt "$wait_max" ]; do
    state=$(sinfo -h -N -o '%T' 2>/dev/null || true)
    [ "$state" = "idle" ] && break
    sleep 1
    i=$((i + 1))
  done
  if [ "$state" != "idle" ]; then
    say "the node is not idle after ${wait_max} s (sinfo: ${state:-nothing}); the logs:"
    tail -n 20 "$dir/log/slurmctld.log" "$dir/log/slurmd.log" >&2 || true
    stop
    return 1
  fi
  local got
  got=$(srun -N 1 -n 1 hostname) || { say "srun hostname failed"; stop; return 1; }
  say "up in $dir: node $got idle; . $dir/env sets SLURM_CONF"
}

status() {
  local f pid running=0
  for f in "${pids[@]}"; do
    if pid=$(alive "$f"); then
      say "$(basename "$f" .pid) runs (pid $pid)"
      running=1
    else
      say "$(basename "$f" .pid) does not run"
    fi
  done
  if [ "$running" -eq 1 ] && [ -f "$conf" ]; then
    SLURM_CONF=$conf sinfo -N || true
  fi
}

stop() {
  local f pid left="" i
  if alive "$dir/run/slurmctld.pid" > /dev/null; then
    # The jobs first, so that no slurmstepd outlives its slurmd.
    SLURM_CONF=$conf scancel --full --user="$(id -un)" 2>/dev/null || true
  fi
  for f in "${pids[@]}"; do
    pid=$(alive "$f") || continue
    kill -TERM "$pid"
    i=0
    while kill -0 "$pid" 2>/dev/null && [ "$i" -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
    if kill -0 "$pid" 2>/dev/null; then
      say "$(basename "$f" .pid) (pid $pid) outlived TERM by 30 s: killing it"
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
  # What start began and might still run: its daemons, or a job step of one of its jobs. Each
  # is found by its own config or socket path on the command line or in its environment.
  local p comm
  for p in /proc/[0-9]*; do
    comm=$(cat "$p/comm" 2>/dev/null) || continue
    case "$comm" in slurm*|munged) ;; *) continue ;; esac
    if grep -qF "$dir/" "$p/cmdline" 2>/dev/null || grep -qzF "$dir/" "$p/environ" 2>/dev/null; then
      left="$left ${p#/proc/}"
    fi
  done
  if [ -n "$left" ]; then
    say "still running:$left"
    # shellcheck disable=SC2086  # one pid a word
    ps -o pid,cmd -p "$(printf '%s\n' $left | paste -sd,)" >&2 || true
    return 1
  fi
  say "stopped: nothing of $dir runs"
}

case "$action" in
  start) start ;;
  status) status ;;
  stop) stop ;;
  *) usage ;;
esac
