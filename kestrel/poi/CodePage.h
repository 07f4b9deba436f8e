#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstdint>

namespace kestrel {

// Conversions between text and the bytes of a Windows code page, with the semantics of the
// Windows conversion functions called on zero-terminated input: a zero unit ends the input, and
// no result ever ends in (or holds) a zero unit.
//
// Code pages: 0 and -1 are the ANSI code page of the program's files, Windows-1252, mapped as
// Windows maps it (base/AnsiCodePage.h); 1252 is the same; 65001 is UTF-8. Any other code page
// gives an empty result. The flags are those of the Windows functions; every caller passes 0
// (no strict checking, so malformed input is never an error) and no flag changes the result.
inline constexpr int kAnsiCodePage = 0;
inline constexpr int kCurrentAnsiCodePage = -1;
inline constexpr int kUtf8CodePage = 65001;

// Text to bytes. A character the code page cannot hold becomes '?' in Windows-1252; in UTF-8 an
// unpaired surrogate becomes U+FFFD.
QByteArray TextToBytes(QStringView text, int codePage, std::uint32_t flags);

// Bytes to text. In UTF-8 every byte that does not belong to a well-formed sequence (a stray
// continuation byte, the lead of a cut or overlong sequence, a surrogate, a value beyond
// U+10FFFF) becomes one U+FFFD.
QString BytesToText(QByteArrayView bytes, int codePage, std::uint32_t flags);

// A line that the line reader decoded in the ANSI code page although its bytes were UTF-8: back
// to its bytes, decoded as UTF-8. Empty text gives empty text without converting anything.
QString FromUtf8(const QString& text);

// Text to Windows-1252 for the handheld, which has no other character set: a character the code
// page lacks becomes its nearest Latin letter (its decomposition without the accents, or for the
// letters with strokes a small table: "Łódź" gives "Lódz"), anything else '?'. A zero character
// ends the text.
QByteArray ToHandheldText(QStringView text);
// The same, appended to out.
void AppendHandheldText(QByteArray& out, QStringView text);
// AppendHandheldText of the bytes decoded as UTF-8 (BytesToText with kUtf8CodePage), without
// decoding them into a text first where the characters are the code page's own.
void AppendHandheldTextFromUtf8(QByteArray& out, QByteArrayView utf8);

// One code point below U+110000, not a surrogate, appended in UTF-8.
void AppendUtf8(QByteArray& out, char32_t cp);

} // namespace kestrel
