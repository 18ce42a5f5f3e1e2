#pragma once

#include <QByteArray>

class QDomDocument;

// Writes a DOM document as Qt's own writer lays it out (UTF-8, each level indented by
// `indent` spaces), but with the attributes of each element in the order of their names.
// Qt keeps an element's attributes in a hash, so its own writer gives them in another
// order at each run, and a file written again with the same content would differ.
class DomWriter
{
public:
    static QByteArray toByteArray(const QDomDocument &document, int indent = 1);
};
