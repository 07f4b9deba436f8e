#include "OverpassReply.h"

#include "LineReader.h"
#include "PoiDatabaseBuilder.h"
#include "XmlReferences.h"

#include <QXmlStreamReader>
#include <utility>
#include <vector>

namespace kestrel {

namespace {

struct Node {
    std::vector<std::pair<QString, QString>> attributes; // id, lat and lon first
    std::vector<std::pair<QString, QString>> tags;
};

void AppendAttribute(QByteArray& out, const QString& name, const QString& value) {
    out.append(' ');
    out.append(name.toUtf8());
    out.append("='");
    out.append(EscapeXmlAttribute(value));
    out.append('\'');
}

Node ReadNode(QXmlStreamReader& reader) {
    Node node;
    const QXmlStreamAttributes attributes = reader.attributes();
    for (const char* first : {"id", "lat", "lon"})
        if (attributes.hasAttribute(QLatin1String(first)))
            node.attributes.emplace_back(QLatin1String(first),
                                         attributes.value(QLatin1String(first)).toString());
    for (const QXmlStreamAttribute& attribute : attributes) {
        const QString name = attribute.qualifiedName().toString();
        if (name != QLatin1String("id") && name != QLatin1String("lat") &&
            name != QLatin1String("lon"))
            node.attributes.emplace_back(name, attribute.value().toString());
    }
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("tag")) {
            const QXmlStreamAttributes tag = reader.attributes();
            node.tags.emplace_back(tag.value(QLatin1String("k")).toString(),
                                   tag.value(QLatin1String("v")).toString());
        }
        reader.skipCurrentElement();
    }
    return node;
}

void AppendNode(QByteArray& out, const Node& node) {
    out.append("  <node");
    for (const auto& [name, value] : node.attributes)
        AppendAttribute(out, name, value);
    if (node.tags.empty()) {
        out.append("/>\r\n");
        return;
    }
    out.append(">\r\n");
    for (const auto& [key, value] : node.tags) {
        out.append("    <tag");
        AppendAttribute(out, QStringLiteral("k"), key);
        AppendAttribute(out, QStringLiteral("v"), value);
        out.append("/>\r\n");
    }
    out.append("  </node>\r\n");
}

} // namespace

HistoricReply ToHistoricReply(const QByteArray& overpassXml, const QString& requestPath) {
    QXmlStreamReader reader(overpassXml);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("osm")) {
        if (reader.hasError())
            return {
                {},
                QStringLiteral("die Antwort ist kein gültiges XML (%1)").arg(reader.errorString())};
        return {{}, QStringLiteral("die Antwort ist keine OSM-Antwort")};
    }

    QByteArray out = requestPath.toUtf8();
    out.append("\r\n<?xml version='1.0' encoding='UTF-8'?>\r\n<osm");
    for (const QXmlStreamAttribute& attribute : reader.attributes())
        AppendAttribute(out, attribute.qualifiedName().toString(), attribute.value().toString());
    out.append(">\r\n");

    QString remark;
    while (reader.readNextStartElement()) {
        const auto name = reader.name();
        if (name == QLatin1String("node")) {
            const Node node = ReadNode(reader);
            // Without an id the builder would take the node's tags for those of the one before.
            if (!node.attributes.empty() && node.attributes.front().first == QLatin1String("id"))
                AppendNode(out, node);
        } else if (name == QLatin1String("remark")) {
            remark = reader.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
            if (remark.isEmpty())
                remark = QStringLiteral("ohne Text");
        } else {
            reader.skipCurrentElement();
        }
    }
    if (!reader.hasError()) {
        // The end of the root element must be followed by nothing but the end of the document.
        while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::Invalid) {
        }
    }
    if (reader.hasError())
        return {{},
                QStringLiteral("die Antwort ist kein gültiges XML (%1)").arg(reader.errorString())};
    if (!remark.isEmpty())
        return {{}, QStringLiteral("der Server meldet: %1").arg(remark.left(300))};
    out.append("</osm>\r\n");
    return {out, {}};
}

QString HistoricReplyProblem(QByteArrayView reply) {
    LineReader reader(reply);
    QByteArrayView line;
    if (!reader.Next(line) || !CategoryOfFirstLine(line))
        return QStringLiteral("die Antwort nennt in ihrer ersten Zeile keine Abfrage");
    if (reply.indexOf("<osm") < 0)
        return QStringLiteral("die Antwort enthält keine OSM-Daten");
    return {};
}

} // namespace kestrel
