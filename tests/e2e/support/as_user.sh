# Rows that need file permissions to bind (a folder or a file without write permission): root,
# whom permissions do not bind, runs them as the user nobody, in a folder of their own under
# /tmp (the build tree may be out of that user's reach), with a copy of the program there.
#
# permissions_bind NAME FILE...: true when the rows that follow run where permissions bind. For
# an ordinary user nothing changes. For root: a fresh folder that belongs to nobody, with copies
# of the FILEs (files or folders of the current folder), becomes the current folder, and $prog
# runs a copy of the program as nobody (TMPDIR a folder of its own). Where that cannot be done it
# prints "SKIPPED: NAME: " and the reason, and is false.
# permissions_end: back to the folder and program of before; the folder is removed.
as_user_outer=
as_user_from=
as_user_prog=
permissions_bind() {
    local name=$1 why='' group
    shift
    [ "$(id -u)" -ne 0 ] && return 0
    as_user_from=$PWD
    as_user_prog=$prog
    if ! command -v setpriv > /dev/null; then
        why="no setpriv to run as the user nobody (package util-linux)"
    elif ! group=$(id -gn nobody 2> /dev/null); then
        why="no user nobody to run as"
    elif ! as_user_outer=$(mktemp -d /tmp/quarnel-e2e.XXXXXX); then
        why="no folder under /tmp"
    else
        # The outer folder and the program stay root's; the rows' folder is nobody's.
        chmod 755 "$as_user_outer"
        mkdir "$as_user_outer/run" "$as_user_outer/tmp" && cp "$prog" "$as_user_outer/program" &&
            chmod 755 "$as_user_outer/program" &&
            { [ $# -eq 0 ] || cp -R "$@" "$as_user_outer/run/"; } &&
            chown -R nobody:"$group" "$as_user_outer/run" "$as_user_outer/tmp" &&
            printf '#!/bin/sh\nTMPDIR=%s/tmp exec setpriv --reuid=nobody --regid=%s --clear-groups -- %s/program "$@"\n' \
                "$as_user_outer" "$group" "$as_user_outer" > "$as_user_outer/as_nobody" &&
            chmod 755 "$as_user_outer/as_nobody" || why="the folder $as_user_outer was not laid"
        # shellcheck disable=SC2016
        if [ -z "$why" ] && ! setpriv --reuid=nobody --regid="$group" --clear-groups -- \
            sh -c 'test -x "$1" && test -w "$2"' sh "$as_user_outer/program" "$as_user_outer/run"; then
            why="the user nobody cannot reach $as_user_outer"
        fi
    fi
    if [ -n "$why" ]; then
        echo "SKIPPED: $name: $why"
        [ -n "$as_user_outer" ] && rm -rf "$as_user_outer"
        as_user_outer=
        return 1
    fi
    cd "$as_user_outer/run" || return 1
    prog=$as_user_outer/as_nobody
}
permissions_end() {
    [ -z "$as_user_outer" ] && return 0
    cd "$as_user_from" || exit 1
    prog=$as_user_prog
    rm -rf "$as_user_outer"
    as_user_outer=
}
