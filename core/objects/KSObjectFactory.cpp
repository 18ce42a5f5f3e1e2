#include "KSObjectFactory.h"

#include "IObjectCreator.h"
#include "KSAnimation.h"
#include "KSGroup.h"
#include "KSImage.h"
#include "KSMaskGroup.h"
#include "KSShape.h"
#include "KSText.h"

QHash<QString, IObjectCreator *> KSObjectFactory::creators;

KSObject *KSObjectFactory::Create(const QString &elementName, RenderEngine *engine)
{
    // Kinds built later (LayoutGroup, SpinGroup) are added here as they land; until then
    // their elements are unknown like any other.
    if (elementName == QLatin1String("Image"))
        return new KSImage(engine);
    if (elementName == QLatin1String("Group"))
        return new KSGroup(engine);
    if (elementName == QLatin1String("Text"))
        return new KSText(engine);
    if (elementName == QLatin1String("Animation"))
        return new KSAnimation(engine);
    if (elementName == QLatin1String("Shape"))
        return new KSShape(engine);
    if (elementName == QLatin1String("Mask"))
        return new KSMaskGroup(engine);
    if (IObjectCreator *creator = creators.value(elementName))
        return creator->Create(elementName);
    return nullptr;
}
