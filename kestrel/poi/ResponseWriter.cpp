#include "ResponseWriter.h"

#include "XmlReferences.h"

namespace kestrel {

namespace {

constexpr qsizetype kMaxRemarkChars = 300;

void AppendAttribute(QByteArray& out, const QString& name, const QString& value) {
    out.append(' ');
    out.append(name.toUtf8());
    out.append("='");
    out.append(EscapeXmlAttribute(value));
    out.append('\'');
}

// Attributes of the reply that are copied: those of a namespace are not, so that the file
// declares every prefix it uses (only xapi) and none collides with the request's xapi:uri.
bool Kept(const QString& name) {
    return !name.contains(QLatin1Char(':')) && name != QLatin1String("xmlns");
}

// The namespace of the xapi attributes, so that readers that check namespaces take the file.
constexpr char kXapiNamespace[] = "https://wiki.openstreetmap.org/wiki/Xapi";

// The rest of a node line with tags, its tag lines and its end.
void AppendTags(QByteArray& out, const std::vector<std::pair<QString, QString>>& tags) {
    out.append(">\r\n");
    for (const auto& [key, value] : tags) {
        out.append("    <tag");
        AppendAttribute(out, QStringLiteral("k"), key);
        AppendAttribute(out, QStringLiteral("v"), value);
        out.append("/>\r\n");
    }
    out.append("  </node>\r\n");
}

} // namespace

void AppendRootLine(QByteArray& out, const std::vector<std::pair<QString, QString>>& attributes,
                    const QString& requestPath) {
    out.append("<?xml version='1.0' encoding='UTF-8'?><osm");
    for (const auto& [name, value] : attributes) {
        if (!Kept(name))
            continue;
        QByteArray attribute;
        AppendAttribute(attribute, name, value);
        attribute.replace("[", "&#91;");
        out.append(attribute);
    }
    out.append(" xmlns:xapi='");
    out.append(kXapiNamespace);
    out.append('\'');
    AppendAttribute(out, QStringLiteral("xapi:uri"), requestPath);
    out.append(">\r\n");
}

const QString* FindAttribute(const std::vector<std::pair<QString, QString>>& attributes,
                             const char* name) {
    for (const auto& [key, value] : attributes)
        if (key == QLatin1String(name))
            return &value;
    return nullptr;
}

void AppendNode(QByteArray& out, const OsmElement& node) {
    out.append("  <node");
    for (const char* first : {"id", "lat", "lon"})
        if (const QString* value = FindAttribute(node.attributes, first))
            AppendAttribute(out, QLatin1String(first), *value);
    for (const auto& [name, value] : node.attributes)
        if (Kept(name) && name != QLatin1String("id") && name != QLatin1String("lat") &&
            name != QLatin1String("lon"))
            AppendAttribute(out, name, value);
    if (node.tags.empty()) {
        out.append("/>\r\n");
        return;
    }
    AppendTags(out, node.tags);
}

void AppendCentre(QByteArray& out, const QString& id, const OsmElement& element) {
    out.append("  <node");
    AppendAttribute(out, QStringLiteral("id"), id);
    AppendAttribute(out, QStringLiteral("lat"), element.centerLat);
    AppendAttribute(out, QStringLiteral("lon"), element.centerLon);
    if (element.tags.empty()) {
        out.append("/>\r\n");
        return;
    }
    AppendTags(out, element.tags);
}

QString RemarkOf(const OsmElement& remark) {
    const QString text = remark.text.simplified();
    return text.isEmpty() ? QStringLiteral("ohne Text") : text.left(kMaxRemarkChars);
}

Failure ServerRemark(const QString& remark) {
    return Fail(QStringLiteral("der Server meldet: %1").arg(remark));
}

} // namespace kestrel
