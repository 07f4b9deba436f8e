#include "CodePage.h"

#include "base/AnsiCodePage.h"

#include <vector>

namespace kestrel {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsAnsi(int codePage) {
    return codePage == kAnsiCodePage || codePage == kCurrentAnsiCodePage || codePage == 1252;
}

QStringView UpToZero(QStringView text) {
    const qsizetype zero = text.indexOf(QChar(u'\0'));
    return zero < 0 ? text : text.first(zero);
}

QByteArrayView UpToZero(QByteArrayView bytes) {
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.first(zero);
}

QByteArray EncodeUtf8(QStringView text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        char32_t cp = ch.unicode();
        if (ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            cp = QChar::surrogateToUcs4(ch, text[++i]);
        else if (ch.isSurrogate())
            cp = kReplacement;
        AppendUtf8(out, cp);
    }
    return out;
}

QString DecodeUtf8(QByteArrayView bytes) {
    // A byte never gives more than one UTF-16 unit (four bytes give two), so the text is made
    // at the size of the bytes and cut afterwards.
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* write = reinterpret_cast<char16_t*>(out.data());
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    qsizetype i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = at(i);
        if (lead < 0x80) {
            *write++ = lead;
            ++i;
            continue;
        }
        int length = 0;
        char32_t cp = 0;
        char32_t least = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, cp = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, cp = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, cp = lead & 0x07, least = 0x10000;
        }
        bool wellFormed = length > 0 && i + length <= bytes.size();
        for (int k = 1; wellFormed && k < length; ++k) {
            const unsigned char next = at(i + k);
            wellFormed = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        wellFormed = wellFormed && cp >= least && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!wellFormed) {
            // Only the lead byte is consumed: each byte of a broken sequence gives its own mark.
            *write++ = static_cast<char16_t>(kReplacement);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            *write++ = QChar::highSurrogate(cp);
            *write++ = QChar::lowSurrogate(cp);
        } else {
            *write++ = static_cast<char16_t>(cp);
        }
        i += length;
    }
    out.truncate(write - reinterpret_cast<char16_t*>(out.data()));
    return out;
}

// The Windows-1252 byte of a character, 0 when the code page lacks it.
char AnsiByte(char16_t ch) {
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return static_cast<char>(ch);
    const QByteArray byte = EncodeAnsi(QStringView(&ch, 1));
    return byte == "?" ? '\0' : byte[0];
}

// Letters that have no decomposition into a base letter and an accent.
char StrokeLetter(char32_t cp) {
    switch (cp) {
    case U'\u0141':
        return 'L';
    case U'\u0142':
        return 'l';
    case U'\u0110':
        return 'D';
    case U'\u0111':
        return 'd';
    case U'\u0126':
        return 'H';
    case U'\u0127':
        return 'h';
    case U'\u0166':
        return 'T';
    case U'\u0167':
        return 't';
    default:
        return 0;
    }
}

QByteArray NearestAnsi(char32_t cp) {
    if (const char letter = StrokeLetter(cp))
        return QByteArray(1, letter);
    const QString decomposed = QString::fromUcs4(&cp, 1).normalized(QString::NormalizationForm_KD);
    QString base;
    for (const QChar ch : decomposed)
        if (ch.category() != QChar::Mark_NonSpacing &&
            ch.category() != QChar::Mark_SpacingCombining && ch.category() != QChar::Mark_Enclosing)
            base.append(ch);
    if (base.isEmpty())
        return QByteArrayLiteral("?");
    const QByteArray bytes = EncodeAnsi(base);
    // '?' in the encoding means that a part of the decomposition has no place in the code page.
    if (bytes.contains('?') && !base.contains(QLatin1Char('?')))
        return QByteArrayLiteral("?");
    return bytes;
}

// The handheld's bytes for one character.
QByteArray HandheldBytes(char32_t cp) {
    const char byte = cp < 0x10000 ? AnsiByte(static_cast<char16_t>(cp)) : '\0';
    return byte != '\0' ? QByteArray(1, byte) : NearestAnsi(cp);
}

// The letters of Latin Extended-A and -B, which names all over Europe hold, are worked out once:
// their decomposition is costly.
constexpr char32_t kTableBegin = 0x100;
constexpr char32_t kTableEnd = 0x250;

QByteArrayView TableHandheldBytes(char32_t cp) {
    static const std::vector<QByteArray> table = [] {
        std::vector<QByteArray> bytes;
        bytes.reserve(kTableEnd - kTableBegin);
        for (char32_t c = kTableBegin; c < kTableEnd; ++c)
            bytes.push_back(HandheldBytes(c));
        return bytes;
    }();
    return table[cp - kTableBegin];
}

} // namespace

void AppendUtf8(QByteArray& out, char32_t cp) {
    if (cp < 0x80) {
        out.append(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.append(static_cast<char>(0xC0 | (cp >> 6)));
        out.append(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(static_cast<char>(0xE0 | (cp >> 12)));
        out.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.append(static_cast<char>(0xF0 | (cp >> 18)));
        out.append(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

QByteArray TextToBytes(QStringView text, int codePage, std::uint32_t /*flags*/) {
    text = UpToZero(text);
    if (IsAnsi(codePage))
        return EncodeAnsi(text);
    if (codePage == kUtf8CodePage)
        return EncodeUtf8(text);
    return {};
}

QString BytesToText(QByteArrayView bytes, int codePage, std::uint32_t /*flags*/) {
    bytes = UpToZero(bytes);
    if (IsAnsi(codePage))
        return DecodeAnsi(bytes);
    if (codePage == kUtf8CodePage)
        return DecodeUtf8(bytes);
    return {};
}

QString FromUtf8(const QString& text) {
    if (text.isEmpty())
        return {};
    return BytesToText(TextToBytes(text, kAnsiCodePage, 0), kUtf8CodePage, 0);
}

QByteArray ToHandheldText(QStringView text) {
    QByteArray out;
    AppendHandheldText(out, text);
    return out;
}

void AppendHandheldText(QByteArray& out, QStringView text) {
    text = UpToZero(text);
    qsizetype i = 0;
    for (;;) {
        // A run of characters that are their own byte.
        const qsizetype start = out.size();
        out.resize(start + text.size() - i);
        char* write = out.data() + start;
        for (; i < text.size(); ++i) {
            const char16_t ch = text[i].unicode();
            if (ch >= 0x80 && (ch < 0xA0 || ch > 0xFF))
                break;
            *write++ = static_cast<char>(ch);
        }
        out.truncate(write - out.data());
        if (i == text.size())
            return;
        // Rare: one character that is not.
        const QChar c = text[i];
        char32_t cp = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            cp = QChar::surrogateToUcs4(c, text[++i]);
        ++i;
        if (cp >= kTableBegin && cp < kTableEnd)
            out.append(TableHandheldBytes(cp));
        else
            out.append(HandheldBytes(cp));
    }
}

void AppendHandheldTextFromUtf8(QByteArray& out, QByteArrayView utf8) {
    const qsizetype start = out.size();
    out.resize(start + utf8.size()); // a character never takes more bytes than in UTF-8
    char* write = out.data() + start;
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(utf8[i]); };
    qsizetype i = 0;
    while (i < utf8.size()) {
        const unsigned char lead = at(i);
        if (lead == 0) // a zero ends the text
            break;
        if (lead < 0x80) {
            *write++ = static_cast<char>(lead);
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xC9 && i + 1 < utf8.size() && (at(i + 1) & 0xC0) == 0x80) {
            const char32_t cp = ((lead & 0x1Fu) << 6) | (at(i + 1) & 0x3Fu);
            // U+00A0 to U+00FF are the same byte in Windows-1252.
            if (cp >= 0xA0 && cp <= 0xFF) {
                *write++ = static_cast<char>(cp);
                i += 2;
                continue;
            }
            // The table's letters, as long as they take no more bytes than in UTF-8.
            if (cp >= kTableBegin && cp < kTableEnd) {
                const QByteArrayView bytes = TableHandheldBytes(cp);
                if (bytes.size() <= 2) {
                    for (const char byte : bytes)
                        *write++ = byte;
                    i += 2;
                    continue;
                }
            }
        }
        // Rare: the rest takes the way through the text. What came before is made of whole
        // sequences, so the rest decodes as it would in the whole.
        out.truncate(write - out.data());
        AppendHandheldText(out, BytesToText(utf8.sliced(i), kUtf8CodePage, 0));
        return;
    }
    out.truncate(write - out.data());
}

} // namespace kestrel
