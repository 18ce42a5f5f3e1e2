/*
 * Maps an object-file element name to a new object. Built-in names are checked first, so a creator
 * registered under one of them is never called. Other names go to the creator registered for them.
 * A name with no kind and no creator gives null.
 */
#include "KSObjectFactory.h"

#include "IObjectCreator.h"
#include "KSAnimation.h"
#include "KSGroup.h"
#include "KSImage.h"
#include "KSLayoutGroup.h"
#include "KSMaskGroup.h"
#include "KSShape.h"
#include "KSSpinGroup.h"
#include "KSText.h"

QHash<QString, IObjectCreator *> KSObjectFactory::creators;

KSObject *KSObjectFactory::Create(const QString &elementName, RenderEngine *engine)
{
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
    if (elementName == QLatin1String("LayoutGroup"))
        return new KSLayoutGroup(engine);
    if (elementName == QLatin1String("SpinGroup"))
        return new KSSpinGroup(engine);
    // value() gives null for an unregistered name, so this falls through to the null return.
    if (IObjectCreator *creator = creators.value(elementName))
        return creator->Create(elementName);
    return nullptr;
}
