#include "KSObjectFactory.h"

#include "IObjectCreator.h"
#include "KSGroup.h"
#include "KSMaskGroup.h"

QHash<QString, IObjectCreator *> KSObjectFactory::creators;

KSObject *KSObjectFactory::Create(const QString &elementName, RenderEngine *engine)
{
    // Kinds built later (Image, Text, Shape, Animation, LayoutGroup, SpinGroup) are added
    // here as they land; until then their elements are unknown like any other.
    if (elementName == QLatin1String("Group"))
        return new KSGroup(engine);
    if (elementName == QLatin1String("Mask"))
        return new KSMaskGroup(engine);
    if (IObjectCreator *creator = creators.value(elementName))
        return creator->Create(elementName);
    return nullptr;
}
