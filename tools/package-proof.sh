#!/bin/sh
# The package as a user gets it: installs the kestrel_*.deb of BUILD_DIR with dpkg -i, runs the
# installed programs from /usr/bin as a user with a fresh home folder would, checks that they
# wrote nothing below /usr, starts the window offscreen, then removes the package and checks
# that its files are gone. Needs root (CI is); a trap removes the package whatever happens.
# Refuses to run where kestrel is installed already, so that nobody's own copy is replaced.
#   tools/package-proof.sh [BUILD_DIR]

set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
set -- "$build"/kestrel_*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "package-proof.sh: expected one kestrel_*.deb in $build; run make package" >&2
    exit 1
fi
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
if [ "$(id -u)" -ne 0 ]; then
    echo "package-proof.sh: installing the package needs root" >&2
    exit 1
fi
is_installed() {
    dpkg-query -W -f='${Status}' kestrel 2>/dev/null | grep -q ' installed$'
}
if is_installed; then
    echo "package-proof.sh: kestrel is installed on this machine already; not replacing it" >&2
    exit 1
fi

work=$(mktemp -d)
installed=""
# shellcheck disable=SC2317 # called by the trap
cleanup() {
    if [ -n "$installed" ] && is_installed; then
        dpkg -r kestrel > "$work/dpkg-r.log" 2>&1 || {
            cat "$work/dpkg-r.log" >&2
            echo "package-proof.sh: dpkg -r kestrel failed" >&2
        }
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok: $*"; }
fail() { failed=$((failed + 1)); echo "FAILED: $*"; }
finish() {
    echo "package proof: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
}

home="$work/home"
mkdir "$home"
# A user's fresh account: programs from /usr/bin, HOME of its own, no XDG variables, no display.
as_user() { # as_user SECONDS [NAME=VALUE]... COMMAND...
    seconds=$1
    shift
    timeout "$seconds" env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 "$@"
}

if dpkg -i "$deb" > "$work/dpkg-i.log" 2>&1; then
    installed=yes
    pass "dpkg -i $(basename "$deb")"
else
    cat "$work/dpkg-i.log"
    installed=yes
    fail "dpkg -i $(basename "$deb")"
    finish
fi
dpkg-query -L kestrel > "$work/files"
# Whatever below /usr is newer than this was written by the programs run from here on.
touch "$work/stamp"
cd "$home"

# The command line, without a display.
as_user 30 /usr/bin/kestrel --version > "$work/version" 2> "$work/version.err" && status=0 || status=$?
if [ "$status" -eq 0 ] && grep -Eq '[0-9]+\.[0-9]+' "$work/version"; then
    pass "kestrel --version: $(head -n 1 "$work/version")"
else
    cat "$work/version" "$work/version.err"
    fail "kestrel --version (exit $status)"
fi
if as_user 60 /usr/bin/kestrel estimate --lat 50.1 --lon 6.98 --radius 10 --zoom 12-14 \
    > "$work/estimate" 2> "$work/estimate.err" &&
    [ "$(grep -c '^zoom 1[234]: ' "$work/estimate")" -eq 3 ] && grep -q '^total: ' "$work/estimate"; then
    cat "$work/estimate"
    pass "kestrel estimate: a line for each of the zoom levels 12 to 14 and the total"
else
    cat "$work/estimate" "$work/estimate.err"
    fail "kestrel estimate --lat 50.1 --lon 6.98 --radius 10 --zoom 12-14"
fi

# marlconv from /usr/bin, there and back and there again: the second Marlin bitmap must be the
# first one's twin.
sample="$repo/data/samples/tile.bmp"
if as_user 30 /usr/bin/marlconv -d144 "$sample" tile.mrl > /dev/null &&
    as_user 30 /usr/bin/marlconv tile.mrl back.bmp > /dev/null &&
    as_user 30 /usr/bin/marlconv -d144 back.bmp again.mrl > /dev/null &&
    cmp -s tile.mrl again.mrl; then
    pass "marlconv round trip BMP -> Marlin bitmap -> BMP -> the same Marlin bitmap"
else
    fail "marlconv round trip of $sample"
fi

# The window, offscreen, until its first painted frame.
as_user 30 QT_QPA_PLATFORM=offscreen KESTREL_QUIT_AFTER_FIRST_PAINT=1 /usr/bin/kestrel \
    > "$work/window" 2>&1 && status=0 || status=$?
if [ "$status" -eq 0 ]; then
    pass "the window starts from /usr/bin and paints"
else
    cat "$work/window"
    fail "the window from /usr/bin did not paint (exit $status; 124: not within 30 s)"
fi

# Nothing below /usr: the package's files as installed, and no new file anywhere.
if dpkg -V kestrel > "$work/verify" 2>&1 && [ ! -s "$work/verify" ]; then
    pass "dpkg -V kestrel: the installed files are unchanged"
else
    cat "$work/verify"
    fail "dpkg -V kestrel: installed files were changed"
fi
find /usr -xdev -newer "$work/stamp" > "$work/written" 2>/dev/null || true
if [ ! -s "$work/written" ]; then
    pass "nothing was written below /usr"
else
    cat "$work/written"
    fail "the programs wrote below /usr"
fi
echo "written in the home folder:"
(cd "$home" && find . -mindepth 1 | sort | sed 's/^/  /')

# Removed, every file of the package is gone, and so are its own folders.
if dpkg -r kestrel > "$work/dpkg-r.log" 2>&1; then
    installed=""
    pass "dpkg -r kestrel"
else
    cat "$work/dpkg-r.log"
    fail "dpkg -r kestrel"
    finish
fi
left=""
while IFS= read -r path; do
    if [ -e "$path" ] && [ ! -d "$path" ]; then
        left="$left $path"
    fi
done < "$work/files"
for folder in /usr/share/kestrel /usr/share/doc/kestrel; do
    [ ! -e "$folder" ] || left="$left $folder"
done
if [ -z "$left" ]; then
    pass "the package's files are gone"
else
    fail "left behind:$left"
fi
finish
