# Sourced by the scripts that put the Linux talvino-sim behind COM ports of a Wine prefix.
# Before sourcing: sim (the talvino-sim program), prefix (the Wine prefix) and work (a private
# folder). Each simulator runs on a pseudo-terminal that becomes COM<n> of the prefix
# (dosdevices/com<n>), and is ended, and its link removed, by sim_com_stop.

sim_com_pids=()
sim_com_links=()

# sim_com_serve N [talvino-sim options...]: a simulator as COMN.
sim_com_serve() {
    local com=$1
    shift
    local fifo=$work/ready-$com
    mkfifo "$fifo"
    TALVINO_PORT_MAP=$work/map "$sim" "$@" >"$fifo" 2>"$work/sim-$com.log" &
    sim_com_pids+=($!)
    local ready
    if ! IFS= read -r -t 10 ready <"$fifo" || [[ ! $ready =~ \ on\ (/dev/[^ ]+) ]]; then
        echo "talvino-sim did not get ready: $(cat "$work/sim-$com.log")" >&2
        exit 1
    fi
    ln -sfn "${BASH_REMATCH[1]}" "$prefix/dosdevices/com$com"
    sim_com_links+=("$prefix/dosdevices/com$com")
}

sim_com_stop() {
    for pid in "${sim_com_pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -f "${sim_com_links[@]}"
}

# Only one script at a time owns COM ports in the prefix.
sim_com_lock() {
    mkdir -p "$prefix/dosdevices"
    exec 9>"$prefix/sim-ports.lock"
    flock 9
}
