#!/bin/sh
# A stand-in meeting application for the end-to-end tests: it plays nothing itself but
# starts a player child on command, as browsers play from child processes.
#   play FILE   start playing FILE in a new child (ending the previous one)
#   stop        end the playing child
# Each command is answered with "ok" once carried out.
child=
while read -r command file; do
    case "$command" in
    play)
        [ -n "$child" ] && kill "$child" 2>/dev/null && wait "$child" 2>/dev/null
        paplay "$file" &
        child=$!
        ;;
    stop)
        [ -n "$child" ] && kill "$child" 2>/dev/null && wait "$child" 2>/dev/null
        child=
        ;;
    esac
    echo ok
done
