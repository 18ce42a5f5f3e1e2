#pragma once

#include <QString>

class KSObject;

// Maker of further object kinds: registered under an element name through
// IApplication::AddObjectCreator, it makes the objects of that element in object files.
class IObjectCreator
{
public:
    virtual ~IObjectCreator() = default;
    // A new object of that kind, or null.
    virtual KSObject *Create(QString elementName) = 0;
};
