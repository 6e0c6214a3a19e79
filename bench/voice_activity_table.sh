#!/bin/bash
# Makes recordings of speech with pauses (espeak-ng speech, recorded human speech from
# alsa-utils' channel test sounds, speech over low noise and over music, music alone)
# with known speech intervals, and measures the voice activity detector on them.
# Usage: bench/voice_activity_table.sh [BUILD_DIR]   (needs sox, espeak-ng, alsa-utils)
set -euo pipefail
build=${1:-build}
work=$(mktemp -d /tmp/orvanta-vad.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
raw=(-t f32 -r 48000 -c 1)

seconds() { echo "$(stat -c %s "$1") / 192000" | bc -l; }
# Any audio file to 48 kHz mono float, with its leading and trailing silence cut.
speech() { sox "$1" "${raw[@]}" "$2" silence 1 0.02 0.3% reverse silence 1 0.02 0.3% reverse; }
silence() { sox -n "${raw[@]}" "$2" trim 0 "$1"; }

# Joins pause, speech, pause, speech ... into NAME.raw; prints the speech intervals.
track() {
    local name=$1 at=0 part=0 intervals=""
    shift
    : >"$name.raw"
    while [ $# -gt 0 ]; do
        silence "$1" p.raw
        cat p.raw >>"$name.raw"
        at=$(echo "$at + $1" | bc -l)
        shift
        [ $# -eq 0 ] && break
        local length
        length=$(seconds "$1")
        cat "$1" >>"$name.raw"
        intervals+=" $(printf %.3f "$at") $(printf %.3f "$(echo "$at + $length" | bc -l)")"
        at=$(echo "$at + $length" | bc -l)
        shift
        part=$((part + 1))
    done
    echo "$intervals"
}

# Scales FILE so that its RMS becomes LEVEL.
at_level() {
    local rms
    rms=$(sox "${raw[@]}" "$1" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
    sox "${raw[@]}" "$1" "${raw[@]}" "$3" vol "$(echo "$2 / $rms" | bc -l)"
}
mix() { sox -m -v 1 "${raw[@]}" "$1" -v 1 "${raw[@]}" "$2" "${raw[@]}" "$3" trim 0 "$(seconds "$1")"; }

i=0
for text in "Good morning everyone, let us look at the quarterly numbers." \
    "Revenue grew by twelve percent, mostly in the northern region." \
    "Any questions so far?" \
    "Then let us move on to the hiring plan for next year."; do
    espeak-ng -w e$i.wav "$text"
    speech e$i.wav e$i.raw
    i=$((i + 1))
done
espeak_speech=$(track espeak 1.0 e0.raw 1.5 e1.raw 2.5 e2.raw 3.0 e3.raw 2.0)

sounds=/usr/share/sounds/alsa
j=0
for word in Front_Center Front_Left Rear_Right Side_Left Rear_Center; do
    speech $sounds/$word.wav r$j.raw
    j=$((j + 1))
done
recorded_speech=$(track recorded 1.0 r0.raw 1.5 r1.raw 2.0 r2.raw 1.2 r3.raw 3.0 r4.raw 2.0)

length=$(seconds espeak.raw)
sox -n "${raw[@]}" noise.raw synth "$length" pinknoise
at_level noise.raw 0.003 noise-low.raw
at_level noise.raw 0.01 noise-high.raw
sox -n -r 48000 -c 1 music.wav synth 0.25 pluck C4 synth 0.25 pluck E4 synth 0.25 pluck G4 \
    repeat $(printf %.0f "$(echo "$length / 0.25" | bc -l)")
sox music.wav "${raw[@]}" music-full.raw trim 0 "$length"
at_level music-full.raw 0.02 music.raw
at_level espeak.raw 0.015 quiet.raw

mix espeak.raw noise-low.raw espeak-noise-low.raw
mix espeak.raw noise-high.raw espeak-noise-high.raw
mix espeak.raw music.raw espeak-music.raw

{
    echo "espeak espeak.raw $espeak_speech"
    echo "espeak-quiet quiet.raw $espeak_speech"
    echo "recorded recorded.raw $recorded_speech"
    echo "espeak+noise-0.003 espeak-noise-low.raw $espeak_speech"
    echo "espeak+noise-0.01 espeak-noise-high.raw $espeak_speech"
    echo "espeak+music-0.02 espeak-music.raw $espeak_speech"
    echo "music-0.02 music.raw"
} | "$OLDPWD/$build/bench/voice_activity_table"
