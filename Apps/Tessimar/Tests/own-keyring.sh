# own-keyring.sh: sourced by the scenario scripts that run a child program against a keyring of its own.

# scratch_home <scratch folder>: HOME and the XDG folders inside the scratch folder. With no display the
# keyring's unlock prompt fails at once instead of waiting for a person.
scratch_home() {
  export HOME="$1/home"
  export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
  export XDG_RUNTIME_DIR="$1/runtime"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
  unset DISPLAY WAYLAND_DISPLAY
}

# start_keyring: an unlocked keyring daemon on this session bus, stopped when the script exits at the
# latest; keyring_pid names it.
keyring_pid=
start_keyring() {
  printf %s "scenario-password" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring_pid=$!
  trap 'kill "$keyring_pid" 2>/dev/null || true; wait "$keyring_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    busctl --user status org.freedesktop.secrets >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "keyring-did-not-start"; exit 1
}

stop_keyring() { kill "$keyring_pid"; wait "$keyring_pid" 2>/dev/null || true; }

# lock_keyring: locks the keyring's login collection, as a screen lock does.
lock_keyring() {
  busctl --user call org.freedesktop.secrets /org/freedesktop/secrets org.freedesktop.Secret.Service \
    Lock ao 1 /org/freedesktop/secrets/collection/login >/dev/null
}
