#pragma once

#include <QFont>

#include "KSObject.h"

class KSGraphicsSimpleTextItem;

// Element Text: one string drawn with a font, a colour and alignment flags, in a box that
// fits the text or in a box of fixed size. Its width and height are the box's.
class KESTROCORE_EXPORT KSText : public KSObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ getText WRITE setText)
public:
    explicit KSText(RenderEngine *engine);
    ~KSText() override;

    QGraphicsItem *GetItem() override;
    void BeginLoadFromXML(const OutsideXmlAttributes &attributes) override;
    void scheduleForRemoval() override;

    void setFont(QFont f);
    QFont getFont();

    KSGraphicsSimpleTextItem *textItem = nullptr; // owned

public slots:
    QString getText();
    void setText(QString t);
    // "12pt" sets points, "12px" or a bare "12" pixels.
    void setSize(QString s);
    // RRGGBB or RRGGBBAA.
    void setColor(QString c);
    void setFamily(QString f);
    int width() override;
    int height() override;
};
