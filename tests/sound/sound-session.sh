#!/bin/bash
# A private desktop sound server for end-to-end tests: PipeWire with WirePlumber and
# pipewire-pulse, whose only output is a null sink that a recorder listens to.
#
#   sound-session.sh start DIR [alsa|alsa-only]
#       starts it all, waits until a client's sound would be heard, and prints the environment
#       that the client needs, one NAME=VALUE a line. ALSA's `default` is no device at all,
#       or with `alsa` PipeWire's ALSA plugin (pipewire-alsa), whatever /etc/alsa/conf.d holds;
#       `alsa-only` runs no PulseAudio server, as on a desktop without pipewire-pulse.
#   sound-session.sh heard DIR
#       prints how many seconds of sound the sink has received so far.
#   sound-session.sh stop DIR
#       stops the recorder, leaving its file complete, and the servers.
#
# Run it as the unprivileged user that the program under test runs as (the servers take no
# other user's clients), e.g. `runuser -u USER -- tests/sound/sound-session.sh start DIR`
# with DIR owned by USER. The client gets the printed variables and no PULSE_SERVER: libpulse
# then finds the server at $XDG_RUNTIME_DIR/pulse/native, as on a desktop.
#
# Packages: pipewire pipewire-bin wireplumber pipewire-pulse dbus-daemon, and pipewire-alsa
# for the ALSA modes.
set -euo pipefail

SINK=grelin_sink
RATE=22050   # the rate of the program's sound, so that samples compare one to one
THRESHOLD=33 # |sample| from which a 20 ms window counts as sound: -60 dBFS
DEADLINE=10  # seconds that any one awaited event may take; each takes well under one

die() {
    echo "sound-session: $*" >&2
    exit 1
}

# Polls for an observed event rather than sleeping for a guessed time.
wait_for() {
    local what=$1 end=$((SECONDS + DEADLINE))
    shift
    until "$@" >/dev/null 2>&1; do
        if ((SECONDS >= end)); then
            tail -n 5 "$DIR"/*.log >&2 || true
            die "timed out waiting for $what"
        fi
        sleep 0.02
    done
}

# No grep -q: quitting at the first match, it would break the writer's pipe, and pipefail
# would count that a failure.
metadata_ready() { pw-metadata -n default 0 | grep '^Found "default"'; }
sink_is_default() { pw-metadata -n default 0 default.audio.sink | grep "\"name\":\"$SINK\""; }
recorder_linked() { pw-link -l | grep "|-> grelin_recorder:input_"; }

# A stopped server stays a zombie until whoever adopted it reaps it: that counts as gone.
alive() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [[ ${stat%% *} != Z ]]
}

# Starts a server in the background, its output in a log: holding the caller's pipe, it would
# keep a caller that reads this script's output from ever seeing its end.
launch() {
    local name=$1
    shift
    "$@" </dev/null >"$DIR/$name.log" 2>&1 &
    echo $! >"$DIR/$name.pid"
}

start() {
    local mode=${1:-}
    [[ -z $mode || $mode == alsa || $mode == alsa-only ]] || die "unknown mode: $mode"
    ((EUID != 0)) || die "run it as the unprivileged user of the test, not as root"
    mkdir -p "$DIR"
    # Whatever fails stops what had started.
    trap '(($? == 0)) || stop' EXIT
    # A private runtime directory, unless the caller gives one: the sockets go there.
    export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$DIR/run}
    [[ -d $XDG_RUNTIME_DIR ]] || mkdir -m 700 "$XDG_RUNTIME_DIR"
    [[ -O $XDG_RUNTIME_DIR && $(stat -c %a "$XDG_RUNTIME_DIR") == 700 ]] ||
        die "$XDG_RUNTIME_DIR must be the user's own, with mode 700"
    [[ ! -e $XDG_RUNTIME_DIR/pipewire-0 ]] || die "a PipeWire already serves $XDG_RUNTIME_DIR"
    # Neither the user's own configuration nor WirePlumber's remembered defaults and volumes
    # may steer these servers: theirs live under DIR.
    unset PULSE_SERVER PULSE_RUNTIME_PATH PIPEWIRE_REMOTE DISPLAY WAYLAND_DISPLAY
    export XDG_CONFIG_HOME=$DIR/config XDG_STATE_HOME=$DIR/state XDG_DATA_HOME=$DIR/data

    # The one output is a null sink that PipeWire makes itself, with or without the
    # PulseAudio server.
    mkdir -p "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d"
    cat >"$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/$SINK.conf" <<END
context.objects = [
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = $SINK
               media.class = Audio/Sink audio.position = [ FL FR ] } }
]
END

    # WirePlumber 0.4 exits at once without a session bus ("Cannot autolaunch D-Bus").
    # With --fork, dbus-daemon returns once the bus listens.
    dbus-daemon --session --fork --address="unix:path=$XDG_RUNTIME_DIR/bus" \
        --print-address=3 --print-pid=4 3>"$DIR/bus.address" 4>"$DIR/dbus.pid"
    export DBUS_SESSION_BUS_ADDRESS
    DBUS_SESSION_BUS_ADDRESS=$(cat "$DIR/bus.address")

    launch pipewire pipewire
    wait_for "PipeWire's socket" test -S "$XDG_RUNTIME_DIR/pipewire-0"
    # Without a session manager nothing links any stream to any sink: a client would wait.
    launch wireplumber wireplumber
    # The sink is made the default, which a client that plays to the default device is linked
    # to, even if some card were found. WirePlumber, whose metadata that is, then names it
    # default.audio.sink: its sign that it routes.
    wait_for "WirePlumber's metadata" metadata_ready
    pw-metadata -n default 0 default.configured.audio.sink "{ \"name\": \"$SINK\" }" Spa:String:JSON >/dev/null
    wait_for "WirePlumber to choose $SINK" sink_is_default
    if [[ $mode != alsa-only ]]; then
        launch pipewire-pulse pipewire-pulse
        # It listens as the socket appears. A client must not look before: libpulse might
        # start a server of its own.
        wait_for "the PulseAudio socket" test -S "$XDG_RUNTIME_DIR/pulse/native"
    fi

    # The recorder listens on the sink's monitor before any client plays, or the start of the
    # sound would go unheard. It records stereo, as the sink is: a mono recorder would sum the
    # two copies of a mono sound, 3 dB louder and clipped. Raw, its file can be read while it
    # grows; pw-record closes it whole on SIGINT.
    launch recorder pw-record --target "$SINK" \
        -P '{ stream.capture.sink = true node.name = grelin_recorder }' \
        --rate "$RATE" --channels 2 --format s16 "$DIR/recorded.raw"
    wait_for "the recorder to be linked to $SINK" recorder_linked
    # The sink is suspended while idle; once samples arrive, it runs.
    wait_for "the first recorded samples" test -s "$DIR/recorded.raw"

    # ALSA's own configuration without the system's additions in conf.d, where pipewire-alsa's
    # package makes itself the default, so that the test alone decides what `default` is.
    sed '/^@hooks/,/^]/{/conf\.d"$/d;/asound\.conf/d}' /usr/share/alsa/alsa.conf >"$DIR/alsa.conf"
    ! grep '"/etc/alsa/conf.d"' "$DIR/alsa.conf" || die "alsa.conf loads conf.d some new way"
    if [[ $mode == alsa* ]]; then
        local plugin
        for plugin in 50-pipewire 99-pipewire-default; do
            [[ -f /usr/share/alsa/alsa.conf.d/$plugin.conf ]] || die "pipewire-alsa is not installed"
            echo "</usr/share/alsa/alsa.conf.d/$plugin.conf>" >>"$DIR/alsa.conf"
        done
    fi

    echo "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"
    echo "ALSA_CONFIG_PATH=$DIR/alsa.conf"
}

heard() {
    [[ -f $DIR/recorded.raw ]] || die "nothing recorded in $DIR"
    # Counts the 20 ms windows (441 frames) whose loudest sample reaches the threshold.
    od -An -v -td2 -w4 "$DIR/recorded.raw" | awk -v t=$THRESHOLD -v rate=$RATE '
        { if ($1 >= t || -$1 >= t || $2 >= t || -$2 >= t) loud = 1 }
        NR % 441 == 0 { windows += loud; loud = 0 }
        END { printf "%.2f\n", (windows + loud) * 441 / rate }'
}

stop() {
    local name pid end
    # The recorder first, while the sink still feeds it; then each client before its server.
    # pw-record closes its file on SIGINT; the servers get the usual SIGTERM.
    for name in recorder pipewire-pulse wireplumber pipewire dbus; do
        [[ -f $DIR/$name.pid ]] || continue
        pid=$(cat "$DIR/$name.pid")
        kill "-$([[ $name == recorder ]] && echo INT || echo TERM)" "$pid" 2>/dev/null || true
        end=$((SECONDS + DEADLINE))
        while alive "$pid" && ((SECONDS < end)); do sleep 0.02; done
        if alive "$pid"; then
            echo "sound-session: $name did not stop: killed" >&2
            kill -KILL "$pid" 2>/dev/null || true
        fi
        rm -f "$DIR/$name.pid"
    done
}

(($# >= 2)) || die "usage: $0 start DIR [alsa|alsa-only] | heard DIR | stop DIR"
command=$1
DIR=$(realpath -m "$2")
shift 2
case $command in
start) start "$@" ;;
heard) heard ;;
stop) stop ;;
*) die "unknown command: $command" ;;
esac
