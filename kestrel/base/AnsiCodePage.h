#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace kestrel {

// Text files of the program (the city list, the settings file, the POI presets) are in the ANSI
// code page of the desktop it comes from, Windows-1252, whatever the locale of this machine.

// Windows-1252 bytes to text; the five bytes the code page leaves undefined map to the control
// characters of the same value, as Windows does.
QString DecodeAnsi(QByteArrayView bytes);

// Text to Windows-1252; a character the code page cannot hold becomes '?'.
QByteArray EncodeAnsi(QStringView text);

} // namespace kestrel
