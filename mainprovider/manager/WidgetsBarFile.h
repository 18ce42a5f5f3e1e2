#pragma once

#include <QColor>
#include <QRect>
#include <QString>

class IApplication;
class OutsideXmlResult;

// The widgets bar's geometry file (widgetsbar.xml, widgetsbar.vga.xml on a VGA screen): by
// dock side (0 left, 1 right, 2 top, 3 bottom) the script expressions of the bar's place
// and size, and the fill of the bar's background.
class WidgetsBarFile
{
public:
    // Reads the file at `path` over the values held: a missing file leaves them as they
    // are. A fault for a file that is there but cannot be used (no regular file, larger
    // than a bar's geometry can be, said at its first line, or no XML document).
    OutsideXmlResult read(const QString &path);
    // The bar's place and size on the dock side: the integer parts of its expressions'
    // values, 0 for an empty or failing one.
    QRect geometry(IApplication *app, int dock) const;

    QString xExpr[4]; // geometry expressions by dock side
    QString yExpr[4];
    QString widthExpr[4];
    QString heightExpr[4];
    QColor fillColor = Qt::black; // the bar background's colour
    qreal fillOpacity = 0.7;      // and opacity
};
