/*
 * Fills one start element's attribute list, overwriting entries left by earlier elements, so the
 * list grows only when a tag has more attributes than any before.
 */
#include "OutsideXmlAttributes.h"

void OutsideXmlAttributes::append(const QString &qName, const QString &localName, const QString &value)
{
    if (size == list.size()) {
        list.append({qName, localName, value});
    } else {
        Attribute &attribute = list[size];
        attribute.qName = qName;
        attribute.localName = localName;
        attribute.value = value;
    }
    ++size;
}

void OutsideXmlAttributes::append(const QString &qName, const QString &value)
{
    append(qName, localPart(qName), value);
}

QString OutsideXmlAttributes::localPart(const QString &qName)
{
    // Only the first colon splits, so "a:b:c" gives "b:c"; a name without a colon is returned
    // whole.
    const int colon = qName.indexOf(QLatin1Char(':'));
    return colon < 0 ? qName : qName.mid(colon + 1);
}
