#!/bin/sh
# Checks the Debian package that `make package` built: the files it must hold, under one
# reverse-DNS id for desktop entry, icons and metainfo; the desktop entry and the AppStream
# metainfo against their validators; lintian (no error, no warning but the overridden ones);
# the changelog's and the metainfo's newest release against the package version; the
# dependencies that dpkg-shlibdeps cannot see. Runs as any user and changes nothing.
#   tools/check-package.sh [BUILD_DIR]
set -eu
build=${1:-build}
set -- "$build"/kestrel_*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "check-package.sh: expected one kestrel_*.deb in $build; run make package" >&2
    exit 1
fi
deb=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/root"
dpkg-deb -x "$deb" "$root"

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok: $*"; }
fail() { failed=$((failed + 1)); echo "FAILED: $*"; }
check() { # check TEXT COMMAND...: runs the command, its output shown only when it fails
    text=$1
    shift
    if "$@" > "$work/out" 2>&1; then
        pass "$text"
    else
        cat "$work/out"
        fail "$text"
    fi
}

version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
check "file name kestrel_${version}_${arch}.deb" test "$(basename "$deb")" = "kestrel_${version}_${arch}.deb"

set -- "$root"/usr/share/metainfo/*.metainfo.xml
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    fail "one metainfo file in /usr/share/metainfo"
    echo "package checks: $passed passed, $failed failed"
    exit 1
fi
metainfo=$1
id=$(basename "$metainfo" .metainfo.xml)
desktop="$root/usr/share/applications/$id.desktop"

missing=""
for file in usr/bin/kestrel usr/bin/marlconv \
    usr/share/kestrel/staedte.txt usr/share/kestrel/presets2.txt \
    "usr/share/applications/$id.desktop" "usr/share/icons/hicolor/scalable/apps/$id.svg" \
    usr/share/man/man1/kestrel.1.gz usr/share/man/man1/marlconv.1.gz \
    usr/share/bash-completion/completions/kestrel usr/share/bash-completion/completions/marlconv \
    usr/share/doc/kestrel/copyright usr/share/doc/kestrel/changelog.gz; do
    [ -f "$root/$file" ] || missing="$missing /$file"
done
for size in 16 22 24 32 48 64 128 256; do
    png="usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
    if [ ! -f "$root/$png" ]; then
        missing="$missing /$png"
    # A PNG's width and height are the big-endian words at bytes 16 and 20.
    elif [ "$(od -An -tu1 -j16 -N8 "$root/$png" | awk '{print $3 * 256 + $4, $7 * 256 + $8}')" \
        != "$size $size" ]; then
        missing="$missing /$png(not ${size}x$size)"
    fi
done
[ -z "$missing" ] || echo "missing:$missing"
check "every file in place (id $id)" test -z "$missing"

check "desktop entry's icon is $id" grep -q "^Icon=$id\$" "$desktop"
check "metainfo's id is $id" grep -q "<id>$id</id>" "$metainfo"
check "metainfo launches $id.desktop" grep -q "<launchable type=\"desktop-id\">$id.desktop<" "$metainfo"

check "desktop-file-validate" desktop-file-validate "$desktop"
check "appstreamcli validate --no-net" appstreamcli validate --no-net "$metainfo"
# Its infos are shown too (the README says why those that stay are left).
if lintian --display-info --fail-on error,warning "$deb" > "$work/lintian" 2>&1; then
    sed -n 's/^[EWIPX]: /lintian: &/p' "$work/lintian"
    pass "lintian: no error, no warning"
else
    cat "$work/lintian"
    fail "lintian: no error, no warning"
fi

changelog_version=$(gzip -dc "$root/usr/share/doc/kestrel/changelog.gz" | sed -n '1s/^kestrel (\([^)]*\)).*/\1/p')
echo "changelog's newest entry: $changelog_version"
check "changelog's newest entry is $version" test "$changelog_version" = "$version"
release_version=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)
echo "metainfo's newest release: $release_version"
check "metainfo's newest release is $version" test "$release_version" = "$version"

depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
    *libcurl4*libqt6widgets6* | *libqt6widgets6*libcurl4*) pass "depends on libcurl4 and Qt: $depends" ;;
    *) fail "Depends lacks libcurl4 or the Qt libraries: $depends" ;;
esac

echo "package checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
