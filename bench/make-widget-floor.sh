#!/bin/sh
# Writes bench/WidgetFloorWindow.inc, the widgets of the widget floor (bench/WidgetFloor.cpp),
# from kestrel's window at its first paint, under Qt's offscreen platform as startup.sh runs it.
# Run it again when kestrel's window changes, and rebuild.
#   bench/make-widget-floor.sh [BUILD_DIR]
set -eu
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
dump="$build/bench/libwidget_dump.so"
[ -e "$dump" ] || { echo "make-widget-floor.sh: $dump is missing; build first" >&2; exit 1; }
cd "$build/AppDir"
QT_QPA_PLATFORM=offscreen LD_PRELOAD="$dump" WIDGET_DUMP_FILE="$here/WidgetFloorWindow.inc" \
    ./kestrel
echo "wrote $here/WidgetFloorWindow.inc"
