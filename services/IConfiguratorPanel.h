#pragma once

#include <QString>

class QGraphicsItem;

// A widget's settings panel, made by its configurator plug-in. The host takes the panel's
// graphics item out of the scene and then destroys the panel through this destructor,
// which frees the panel's graphics items. The order of these virtuals never changes.
class IConfiguratorPanel
{
public:
    virtual ~IConfiguratorPanel() = default;
    // The root graphics item of the panel.
    virtual QGraphicsItem *graphicsItem() = 0;
    // The application directory, given once after creation.
    virtual void setBasePath(QString path) = 0;
    // Stores the values edited in the panel.
    virtual void apply() = 0;
    // The panel's height in pixels.
    virtual float height() = 0;
    // The width available to the panel.
    virtual void setWidth(float width) = 0;
};
