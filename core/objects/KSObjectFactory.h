#pragma once

#include <QHash>
#include <QString>

#include "kestrocore_export.h"

class IObjectCreator;
class KSObject;
class RenderEngine;

// Makes the object of an object-file element: the built-in kinds, or an object from a
// creator registered under the element's name.
class KESTROCORE_EXPORT KSObjectFactory
{
public:
    static KSObject *Create(const QString &elementName, RenderEngine *engine);

    static QHash<QString, IObjectCreator *> creators; // by element name; not owned
};
