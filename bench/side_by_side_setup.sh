# What the side-by-side backup benchmarks share, sourced with root and work set: a private sshd
# whose alias gitsrv every tool reaches, a home of its own, the server's folder, measuring a step.
# shellcheck shell=bash

bench_cleanup() {
  "$root/scripts/private-sshd" stop "$work/sshd" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap bench_cleanup EXIT

# A home of its own: the alias gitsrv, a git identity and this tool's local store live there.
set -a
# shellcheck disable=SC1091
source <("$root/scripts/private-sshd" start "$work/sshd")
set +a
export HOME="$work/home"
mkdir -p "$HOME/.ssh"
cp "$LANQI_SSH_CONFIG" "$HOME/.ssh/config"
printf '[user]\n\tname = bench\n\temail = bench@example.invalid\n' >"$HOME/.gitconfig"
# ssh reads the account's configuration, not $HOME's: every ssh of the run is pointed here.
ssh_cmd="ssh -F $HOME/.ssh/config"
printf 'export GIT_SSH_COMMAND="%s"\n' "$ssh_cmd" >"$HOME/.bash_profile"
server="$work/server"
mkdir -p "$server"
export RESTIC_PASSWORD=bench BORG_PASSPHRASE=bench BORG_RELOCATED_REPO_ACCESS_IS_OK=yes BORG_RSH="$ssh_cmd"
export BORG_UNKNOWN_UNENCRYPTED_REPO_ACCESS_IS_OK=yes BORG_BASE_DIR="$work/borg-home"

# measure LABEL COMMAND...: runs the command, appends "LABEL seconds peak-KiB" to the results.
measure() {
  local label=$1; shift
  local timing="$work/timing"
  if ! /usr/bin/time -f '%e %M' -o "$timing" "$@" >"$work/step.log" 2>&1; then
    echo "$label failed:" >&2; cat "$work/step.log" >&2; exit 1
  fi
  echo "$label $(cat "$timing")" >>"$work/results"
}

# lanqi_setup FOLDER REPO-NAME: the folder's repository and its repository on the server, set as
# lanqi-backup-shell sets the repositories it guards (every pushed object checked, a push kept as
# its pack, git's housekeeping off, a partial copy's fetches served).
lanqi_setup() {
  git -C "$1" init -q && git -C "$1" symbolic-ref HEAD refs/heads/master
  git -C "$1" remote add origin "gitsrv:$server/$2.git"
  $ssh_cmd gitsrv "git init -q --bare '$server/$2.git' && cd '$server/$2.git' && git config receive.autogc false &&
    git config gc.auto 0 && git config receive.fsckObjects true && git config receive.unpackLimit 1 &&
    git config uploadpack.allowFilter true && git config uploadpack.allowAnySHA1InWant true"
}

# small_file FILE NUMBER: an office file of 1-40 KiB, random bytes.
small_file() { head -c $((1024 + ($2 * 7919) % (39 * 1024))) /dev/urandom >"$1"; }

# make_office_data FOLDER MAILBOX-MiB SMALL-FILES: the office files in 40 folders and a mailbox.
make_office_data() {
  mkdir -p "$1/邮件"
  for i in $(seq 1 "$3"); do
    mkdir -p "$1/文档$((i % 40))"
    small_file "$1/文档$((i % 40))/文件$i.docx" "$i"
  done
  head -c $(($2 * 1024 * 1024)) /dev/urandom >"$1/邮件/收件箱.pst"
}
