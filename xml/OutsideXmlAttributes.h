#pragma once

#include <QString>
#include <QVector>

// The attributes of one start element as OutsideXmlSax hands them to a Reader: what a
// QXmlAttributes holds for it (the qualified name, the local name after its prefix, the
// value; namespace declarations left out), kept in one list from element to element, so
// that handing an element's attributes on makes no allocation once the list has grown to
// the most attributes of one tag read so far.
class OutsideXmlAttributes
{
public:
    // A content handler that takes each start element with its attributes in this form,
    // in place of QXmlContentHandler::startElement and its QXmlAttributes (see
    // OutsideXmlSax). The attributes are valid until the call returns.
    class Reader
    {
    public:
        virtual bool startElement(const QString &qName, const QString &localName,
                                  const OutsideXmlAttributes &attributes) = 0;

    protected:
        ~Reader() = default;
    };

    int count() const { return size; }
    const QString &qName(int index) const { return list.at(index).qName; }
    const QString &localName(int index) const { return list.at(index).localName; }
    const QString &value(int index) const { return list.at(index).value; }

    // Empties the list, keeping its room.
    void clear() { size = 0; }
    void append(const QString &qName, const QString &localName, const QString &value);
    // The local name read from `qName` (localPart).
    void append(const QString &qName, const QString &value);

    // The part of a qualified name after its prefix.
    static QString localPart(const QString &qName);

private:
    struct Attribute
    {
        QString qName;
        QString localName;
        QString value;
    };

    QVector<Attribute> list; // the first `size` are the element's
    int size = 0;
};
