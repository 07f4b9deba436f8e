#!/bin/bash
# The bash completion of kestrel and marlconv, as a user's shell runs it: for each command line
# in the table, the words offered for the word under the cursor.
#   completion-test.sh PACKAGING_DIR APPDIR
set -u
packaging=$1
appdir=$2
export LC_ALL=C.UTF-8
# The completion finds the data files beside the kestrel it finds on PATH.
PATH="$appdir:$PATH"
# shellcheck source=/dev/null
source "$packaging/kestrel.bash-completion"
# shellcheck source=/dev/null
source "$packaging/marlconv.bash-completion"

passed=0
failed=0
# offered FUNCTION LINE: the words offered when the cursor stands at the end of LINE.
offered() {
    local function=$1 line=$2
    read -r -a COMP_WORDS <<< "$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    "$function" 2> /dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
}
expect() { # expect NAME FUNCTION LINE OFFERED
    local got
    got=$(offered "$2" "$3")
    if [[ $got == "$4" ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf 'FAILED %s: "%s" offers [%s], expected [%s]\n' "$1" "$3" "$got" "$4"
    fi
}

expect Subcommands _kestrel "kestrel " "--help --version convert download estimate poi"
expect SubcommandPrefix _kestrel "kestrel es" "estimate"
expect DownloadOptions _kestrel "kestrel download --" \
    "--city --coverage --dir --help --json --lat --lon --permalink --quiet --radius --server --zoom"
expect ConvertOptions _kestrel "kestrel convert --" "--all --dir --help --json --quiet"
expect PoiOptions _kestrel "kestrel poi --lat 50.1 --" \
    "--category --city --help --json --lat --lon --out --permalink --quiet --radius"
expect OptionsAfterTheSubcommandOnly _kestrel "kestrel estimate --zoom 12 --z" "--zoom"
# City names from the city list, Windows-1252 read as UTF-8, quoted for the command line.
expect CityNamesQuoted _kestrel "kestrel estimate --city Aach" \
    'Aach\ \(Baden-Württemberg\) Aach\ \(Rheinland-Pfalz\) Aachen'
expect CityWithUmlaut _kestrel "kestrel estimate --city Düssel" "Düsseldorf Düsseldorf-Pempelfort"
expect CategoryGroup _kestrel "kestrel poi --category Foo" "Food"
expect CategoryPredicate _kestrel "kestrel poi --category [amenity=caf" '\[amenity=cafe\]'
expect Radius _kestrel "kestrel estimate --radius 1" "100km 10km 15km 1km"
expect Zoom _kestrel "kestrel download --zoom 1" "10 11 12 13 14 15 16 17"
expect Server _kestrel "kestrel download --server " "0 1 2 3 4 5 6"
expect Coverage _kestrel "kestrel estimate --coverage " "centred full"
expect NothingForCoordinates _kestrel "kestrel estimate --lat " ""
folders=$(mktemp -d)
trap 'rm -rf "$folders"' EXIT
mkdir "$folders/My maps" "$folders/Mystery"
cd "$folders" || exit 1
expect FoldersWithBlanks _kestrel "kestrel download --dir My" "My maps Mystery"
expect Densities _marlconv "marlconv -d1" "-d108 -d144"

echo "completion: $passed passed, $failed failed"
((failed == 0))
