#pragma once

#include <QBuffer>
#include <QStringList>
#include <QXmlDefaultHandler>
#include <QXmlSimpleReader>

// Every call an XML reader makes on its handlers, written down as lines of text so that two
// readers can be compared call for call: elements with their names, attributes, namespace
// and the locator's line and column, processing instructions, errors. Text between two
// other calls is one line however the reader cut it into pieces.
class ReaderCalls : public QXmlDefaultHandler
{
public:
    void setDocumentLocator(QXmlLocator *l) override { locator = l; }
    bool startDocument() override { return add(QStringLiteral("document")); }
    bool endDocument() override { return add(QStringLiteral("end of document")); }
    bool processingInstruction(const QString &target, const QString &data) override
    {
        return add(QStringLiteral("instruction %1 [%2]").arg(target, data));
    }
    bool startPrefixMapping(const QString &prefix, const QString &uri) override
    {
        return add(QStringLiteral("prefix %1 %2").arg(prefix, uri));
    }
    bool startElement(const QString &uri, const QString &localName, const QString &qName,
                      const QXmlAttributes &attributes) override
    {
        QString line = QStringLiteral("start %1 %2 %3 %4").arg(shown(uri), localName, qName, position());
        for (int i = 0; i < attributes.count(); ++i)
            line += QStringLiteral(" [%1 %2 %3 %4]")
                        .arg(attributes.qName(i), attributes.localName(i), shown(attributes.uri(i)),
                             shown(attributes.value(i)));
        return add(line);
    }
    bool endElement(const QString &uri, const QString &localName, const QString &qName) override
    {
        return add(QStringLiteral("end %1 %2 %3 %4").arg(shown(uri), localName, qName, position()));
    }
    bool characters(const QString &ch) override
    {
        text += ch;
        return true;
    }
    bool ignorableWhitespace(const QString &ch) override { return add(QStringLiteral("ignorable ") + shown(ch)); }
    bool skippedEntity(const QString &name) override { return add(QStringLiteral("skipped ") + name); }
    bool fatalError(const QXmlParseException &e) override { return failed(e); }
    bool error(const QXmlParseException &e) override { return failed(e); }
    bool warning(const QXmlParseException &e) override { return failed(e); }

    // The calls Qt's reader makes for a document, and whether it found no error.
    static bool readWithQt(const QByteArray &document, ReaderCalls *calls)
    {
        QByteArray bytes = document;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QXmlSimpleReader reader;
        reader.setContentHandler(calls);
        reader.setErrorHandler(calls);
        QXmlInputSource source(&buffer);
        return reader.parse(&source) && calls->errors == 0;
    }

    QStringList lines() const
    {
        QStringList all = calls;
        if (!text.isEmpty())
            all << QStringLiteral("text ") + shown(text);
        return all;
    }

    int errors = 0;

private:
    // A string with its control characters and its nullness visible.
    static QString shown(const QString &s)
    {
        if (s.isNull())
            return QStringLiteral("(null)");
        QString out = QStringLiteral("\"");
        for (const QChar c : s)
            out += c.unicode() < 0x20 || c == QLatin1Char('\\') ? QStringLiteral("\\%1").arg(c.unicode()) : QString(c);
        return out + QLatin1Char('"');
    }
    QString position() const
    {
        return locator ? QStringLiteral("@%1:%2").arg(locator->lineNumber()).arg(locator->columnNumber())
                       : QStringLiteral("@?");
    }
    bool add(const QString &line)
    {
        if (!text.isEmpty()) {
            calls << QStringLiteral("text ") + shown(text);
            text.clear();
        }
        calls << line;
        return true;
    }
    bool failed(const QXmlParseException &e)
    {
        ++errors;
        return add(QStringLiteral("error %1:%2 %3").arg(e.lineNumber()).arg(e.columnNumber()).arg(e.message()));
    }

    QXmlLocator *locator = nullptr;
    QStringList calls;
    QString text; // characters since the last other call
};
