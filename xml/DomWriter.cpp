/*
 * Writes a QDomDocument through QXmlStreamWriter node by node, so the output keeps the stream
 * writer's layout but lists each element's attributes sorted by name. toByteArray writes the XML
 * declaration first, then hands each top-level node to writeNode, which recurses through element
 * children in document order.
 */
#include "DomWriter.h"

#include <QDomDocument>
#include <QXmlStreamWriter>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Writes one node and, for an element, its whole subtree depth-first; escaping of text and
// attribute values is left to the stream writer.
void writeNode(QXmlStreamWriter &xml, const QDomNode &node)
{
    switch (node.nodeType()) {
    case QDomNode::ElementNode: {
        const QDomElement element = node.toElement();
        xml.writeStartElement(element.tagName());
        const QDomNamedNodeMap attributes = element.attributes();
        std::vector<std::pair<QString, QString>> sorted;
        sorted.reserve(size_t(attributes.count()));
        for (int i = 0; i < attributes.count(); ++i) {
            const QDomAttr attribute = attributes.item(i).toAttr();
            sorted.emplace_back(attribute.name(), attribute.value());
        }
        // Pairs compare by name first, and names within one element are distinct, so the order is
        // by name alone: b="1" a="2" becomes a="2" b="1". QString ordering goes by UTF-16 code
        // unit, so "Z" precedes "a".
        std::sort(sorted.begin(), sorted.end());
        for (const auto &attribute : sorted)
            xml.writeAttribute(attribute.first, attribute.second);
        for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling())
            writeNode(xml, child);
        xml.writeEndElement();
        break;
    }
    case QDomNode::TextNode:
        xml.writeCharacters(node.nodeValue());
        break;
    case QDomNode::CDATASectionNode:
        xml.writeCDATA(node.nodeValue());
        break;
    case QDomNode::CommentNode:
        xml.writeComment(node.nodeValue());
        break;
    case QDomNode::ProcessingInstructionNode: {
        const QDomProcessingInstruction instruction = node.toProcessingInstruction();
        // The declaration was written first already.
        if (instruction.target() != QLatin1String("xml"))
            xml.writeProcessingInstruction(instruction.target(), instruction.data());
        break;
    }
    case QDomNode::EntityReferenceNode:
        xml.writeEntityReference(node.nodeName());
        break;
    default:
        // A document type, an entity or a notation: the documents written here have none.
        break;
    }
}

} // namespace

QByteArray DomWriter::toByteArray(const QDomDocument &document, int indent)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(indent);
    xml.writeStartDocument();
    // Top-level comments and processing instructions before or after the root element keep their
    // place around it.
    for (QDomNode node = document.firstChild(); !node.isNull(); node = node.nextSibling())
        writeNode(xml, node);
    xml.writeEndDocument();
    return bytes;
}
