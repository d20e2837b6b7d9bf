# shellcheck shell=bash
# A headless Linux desktop for the tests: no hardware, no network, nothing of the user's session touched.
# Packages come from scripts/setup.sh. Source this file, then:
#   desktop_env_up               # Xvfb + D-Bus session + openbox + PulseAudio + gnome-keyring + dunst
#   trap desktop_env_down EXIT   # stops every daemon by the pid it recorded
# After desktop_env_up these are exported: DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR, PULSE_SERVER,
# GNOME_KEYRING_CONTROL and a private HOME with its XDG_*_HOME folders.
# Audio: null sinks sys_out (its monitor sys_out.monitor is the "system audio") and mic_feed; the default
# source virtual_mic is a remap of mic_feed.monitor, a real non-monitor source (the "microphone").
#   paplay -d mic_feed x.wav   # speak into the microphone
#   paplay -d sys_out x.wav    # play into the system audio
# Set DESKTOP_ENV_NOTIFY=0 to leave org.freedesktop.Notifications free for a test to own.

DESKTOP_ENV_PIDS=()
DESKTOP_ENV_DIR=

_desktop_env_wait_for() { # _desktop_env_wait_for SECONDS command...
  local t=$(($1 * 10))
  shift
  until "$@" >/dev/null 2>&1; do
    t=$((t - 1))
    [ $t -gt 0 ] || return 1
    sleep 0.1
  done
}

_desktop_env_fail() {
  echo "desktop-env: $1" >&2
  if [ -n "${2:-}" ] && [ -f "$2" ]; then
    cat "$2" >&2
  fi
}

_desktop_env_dirs() {
  DESKTOP_ENV_DIR=$(mktemp -d /tmp/vornic-desktop-env.XXXXXX)
  chmod 700 "$DESKTOP_ENV_DIR"
  export XDG_RUNTIME_DIR=$DESKTOP_ENV_DIR/run HOME=$DESKTOP_ENV_DIR/home
  export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
  export XDG_STATE_HOME=$HOME/.local/state
  mkdir -p "$XDG_RUNTIME_DIR/pulse" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
  chmod 700 "$XDG_RUNTIME_DIR" "$XDG_RUNTIME_DIR/pulse" "$HOME"
  export NO_AT_BRIDGE=1 GDK_BACKEND=x11 # no accessibility bus; GTK on X11
}

# Xvfb on a free display: -displayfd writes the number it chose.
_desktop_env_xvfb() {
  mkfifo "$DESKTOP_ENV_DIR/displayfd"
  Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$DESKTOP_ENV_DIR/displayfd" \
    >"$DESKTOP_ENV_DIR/xvfb.log" 2>&1 &
  DESKTOP_ENV_PIDS+=($!)
  local d
  read -r -t 20 d <"$DESKTOP_ENV_DIR/displayfd" || { _desktop_env_fail "Xvfb did not start" "$DESKTOP_ENV_DIR/xvfb.log"; return 1; }
  export DISPLAY=:$d
}

# D-Bus session bus; service activation from /usr/share/dbus-1/services stays on.
_desktop_env_dbus() {
  local out
  out=$(dbus-daemon --session --fork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus" \
    --print-address=1 --print-pid=1) || { _desktop_env_fail "dbus-daemon did not start"; return 1; }
  DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$out")
  export DBUS_SESSION_BUS_ADDRESS
  DESKTOP_ENV_PIDS+=("$(sed -n 2p <<<"$out")")
}

# An EWMH window manager: _NET_CLIENT_LIST and _NET_ACTIVE_WINDOW exist only with one.
_desktop_env_window_manager() {
  openbox --sm-disable >"$DESKTOP_ENV_DIR/openbox.log" 2>&1 &
  DESKTOP_ENV_PIDS+=($!)
  _desktop_env_wait_for 10 xprop -root _NET_SUPPORTING_WM_CHECK ||
    { _desktop_env_fail "openbox did not start" "$DESKTOP_ENV_DIR/openbox.log"; return 1; }
}

# PulseAudio in user mode (as root it warns and works), only our modules, never exits when idle.
_desktop_env_pulseaudio() {
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse/native" \
    -L "module-null-sink sink_name=sys_out rate=48000 channels=2 sink_properties=device.description=System-Output" \
    -L "module-null-sink sink_name=mic_feed rate=48000 channels=1 sink_properties=device.description=Mic-Feed" \
    -L "module-remap-source master=mic_feed.monitor source_name=virtual_mic source_properties=device.description=Virtual-Microphone" \
    -L "module-always-sink" >"$DESKTOP_ENV_DIR/pulse.log" 2>&1 &
  DESKTOP_ENV_PIDS+=($!)
  export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
  _desktop_env_wait_for 10 pactl info || { _desktop_env_fail "pulseaudio did not start" "$DESKTOP_ENV_DIR/pulse.log"; return 1; }
  pactl set-default-sink sys_out || return 1
  pactl set-default-source virtual_mic || return 1
  # An idle null sink renders in 2 s blocks, so a monitor stream opened then waits up to 2 s for its first
  # byte. Low-latency silent players keep both sinks ticking every 20 ms.
  pacat -d sys_out --latency-msec=20 --raw /dev/zero >/dev/null 2>&1 &
  DESKTOP_ENV_PIDS+=($!)
  pacat -d mic_feed --latency-msec=20 --raw --channels=1 /dev/zero >/dev/null 2>&1 &
  DESKTOP_ENV_PIDS+=($!)
}

_desktop_env_bus_has() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetNameOwner "string:$1"
}

_desktop_env_bus_owner_pid() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetConnectionUnixProcessID "string:$1" | awk '/uint32/{print $2}'
}

# Secret Service: gnome-keyring with a "login" keyring created and unlocked by the password on stdin.
_desktop_env_keyring() {
  local out
  out=$(printf 'ci-keyring-password' | gnome-keyring-daemon --unlock --components=secrets --daemonize) ||
    { _desktop_env_fail "gnome-keyring-daemon did not start"; return 1; }
  eval "$(grep '^GNOME_KEYRING_CONTROL=' <<<"$out")"
  export GNOME_KEYRING_CONTROL
  # --daemonize forks: find the daemon through the bus name it owns.
  _desktop_env_wait_for 10 _desktop_env_bus_has org.freedesktop.secrets ||
    { _desktop_env_fail "the Secret Service did not appear on the bus"; return 1; }
  DESKTOP_ENV_PIDS+=("$(_desktop_env_bus_owner_pid org.freedesktop.secrets)")
}

_desktop_env_notifications() {
  dunst >"$DESKTOP_ENV_DIR/dunst.log" 2>&1 &
  DESKTOP_ENV_PIDS+=($!)
  _desktop_env_wait_for 10 _desktop_env_bus_has org.freedesktop.Notifications ||
    { _desktop_env_fail "dunst did not start" "$DESKTOP_ENV_DIR/dunst.log"; return 1; }
}

desktop_env_up() {
  _desktop_env_dirs
  _desktop_env_xvfb || return 1
  _desktop_env_dbus || return 1
  _desktop_env_window_manager || return 1
  _desktop_env_pulseaudio || return 1
  _desktop_env_keyring || return 1
  if [ "${DESKTOP_ENV_NOTIFY:-1}" = 1 ]; then
    _desktop_env_notifications || return 1
  fi
  echo "desktop-env: DISPLAY=$DISPLAY PULSE_SERVER=$PULSE_SERVER pids=${DESKTOP_ENV_PIDS[*]}"
}

desktop_env_down() {
  local i pid
  for ((i = ${#DESKTOP_ENV_PIDS[@]} - 1; i >= 0; i--)); do
    kill "${DESKTOP_ENV_PIDS[$i]}" 2>/dev/null || true
  done
  for pid in "${DESKTOP_ENV_PIDS[@]}"; do
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  done
  DESKTOP_ENV_PIDS=()
  if [ -n "${DESKTOP_ENV_DIR:-}" ]; then
    rm -rf "$DESKTOP_ENV_DIR"
  fi
  DESKTOP_ENV_DIR=
}
