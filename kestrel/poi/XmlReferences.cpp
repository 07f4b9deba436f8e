/*
 * Turns XML character references into UTF-8 text and, the other way, makes text fit for an
 * attribute value. Decoding is lenient: a reference it does not recognise is copied as it stands.
 * Both directions copy unchanged runs whole and keep in done the start of what is not yet copied.
 */
#include "XmlReferences.h"

#include "CodePage.h"

#include <optional>

namespace kestrel {

namespace {

std::optional<char32_t> NumericReference(QByteArrayView digits, int base) {
    // Eight digits, leading zeros included, cannot overflow 32 bits even in hex.
    if (digits.isEmpty() || digits.size() > 8)
        return std::nullopt;
    char32_t value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * static_cast<char32_t>(base) + static_cast<char32_t>(digit);
    }
    // Zero, surrogates and values past the Unicode range are no characters XML allows.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return value;
}

// Takes the text between '&' and ';': "#x26" gives 2 * 16 + 6 = 38, again '&'. Names are
// case-sensitive.
std::optional<char32_t> Reference(QByteArrayView name) {
    if (name == "amp")
        return U'&';
    if (name == "lt")
        return U'<';
    if (name == "gt")
        return U'>';
    if (name == "apos")
        return U'\'';
    if (name == "quot")
        return U'"';
    if (name.size() > 1 && name[0] == '#') {
        if (name[1] == 'x' || name[1] == 'X')
            return NumericReference(name.sliced(2), 16);
        return NumericReference(name.sliced(1), 10);
    }
    return std::nullopt;
}

} // namespace

void AppendDecodedXmlReferences(QByteArray& out, QByteArrayView value) {
    qsizetype amp = value.indexOf('&');
    if (amp < 0) {
        out.append(value);
        return;
    }
    out.reserve(out.size() + value.size());
    qsizetype done = 0;
    while (amp >= 0) {
        const qsizetype semicolon = value.indexOf(';', amp + 1);
        if (semicolon < 0)
            break;
        if (const auto ch = Reference(value.sliced(amp + 1, semicolon - amp - 1))) {
            out.append(value.sliced(done, amp - done));
            AppendUtf8(out, *ch);
            // Going on behind the semicolon decodes once only: "&amp;lt;" becomes "&lt;".
            done = semicolon + 1;
            amp = value.indexOf('&', done);
        } else {
            // Resumes right after this '&', not after the semicolon, so in "a & b &lt; c" the
            // second reference is still found.
            amp = value.indexOf('&', amp + 1);
        }
    }
    out.append(value.sliced(done));
}

// Meant for values in single quotes: a double quote stays as it is.
QByteArray EscapeXmlAttribute(QStringView value) {
    QByteArray out;
    out.reserve(value.size());
    qsizetype done = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char* reference = nullptr;
        switch (value[i].unicode()) {
        case u'\'':
            reference = "&#39;";
            break;
        case u'&':
            reference = "&#38;";
            break;
        case u'<':
            reference = "&#60;";
            break;
        case u'>':
            reference = "&#62;";
            break;
        // A parser turns a literal tab or line break in an attribute into a space; a reference
        // survives.
        case u'\t':
            reference = "&#9;";
            break;
        case u'\n':
            reference = "&#10;";
            break;
        case u'\r':
            reference = "&#13;";
            break;
        default:
            continue;
        }
        out.append(value.sliced(done, i - done).toUtf8());
        out.append(reference);
        done = i + 1;
    }
    out.append(value.sliced(done).toUtf8());
    return out;
}

} // namespace kestrel
