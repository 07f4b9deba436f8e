#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

namespace kestrel {

// The character references (&#38; &#x26;) and the five predefined entities (&amp; &lt; &gt;
// &apos; &quot;) of an XML attribute value in UTF-8, decoded to UTF-8 and appended to out. A
// reference that is not well-formed, or names a character XML does not allow (zero, a
// surrogate, beyond U+10FFFF), stays as it stands.
void AppendDecodedXmlReferences(QByteArray& out, QByteArrayView value);

// Text as the value of an attribute in apostrophes, in UTF-8, on one line: the apostrophe, the
// ampersand, the angle brackets, tab, CR and LF are written as character references.
QByteArray EscapeXmlAttribute(QStringView value);

} // namespace kestrel
