#pragma once

#include <QDomDocumentFragment>
#include <QList>
#include <QString>

struct ProviderRequirement;

// What a widget package's manifest says. The fragments belong to the document of the
// parser that read them.
struct WidgetManifest
{
    QString icon;                 // the icon's object file, relative to "objects/"
    QString objectFile;           // the widget's object file, relative to "objects/"
    QString uniqueId;
    QString friendlyName;
    QString configurator;
    QString dragBoundBox;
    float version = 0;
    QString templateName;
    QString about;
    QList<ProviderRequirement *> requirements; // in document order; freed by the installer
    QDomDocumentFragment configuration; // the widget's settings block, null without one
    QDomDocumentFragment uninstall;     // extra paths of the uninstall record, null without one
    QString snapKey;
    QString snapPoints;
    QString snapForcedDistance;
    bool forceUninstall = false;
};
