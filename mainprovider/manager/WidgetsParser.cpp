#include "WidgetsParser.h"

#include "CatalogueFile.h"
#include "Manager_p.h"
#include "Widget.h"

#include <QDir>
#include <QStringList>

#include <memory>

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

// The snap key of a SnapPoints item: "Black" 1, "White" 2, anything else none.
static int snapKey(const QString &item)
{
    if (item == QLatin1String("Black"))
        return 1;
    if (item == QLatin1String("White"))
        return 2;
    return 0;
}

// Fills the widget's snap points from a SnapPoints value: four items per point (x, y, row
// key, column key), at most five points; a value whose item count is no multiple of four
// gives none.
static void readSnapPoints(Widget *widget, const QString &value, int forcedDistance)
{
    const QStringList items = value.split(QLatin1Char(';'), Qt::KeepEmptyParts);
    if (items.size() % 4 != 0)
        return;
    const int count = qMin(items.size() / 4, MaxSnapPoints);
    for (int i = 0; i < count; ++i) {
        SnapPoint &point = widget->snapPoints[i];
        point.position = QPoint(items.at(4 * i).toInt(nullptr, 10), items.at(4 * i + 1).toInt(nullptr, 10));
        point.rowKey = snapKey(items.at(4 * i + 2));
        point.columnKey = snapKey(items.at(4 * i + 3));
        point.forcedDistance = forcedDistance;
    }
    widget->snapPointCount = count;
}

// Whether a file path built on the application directory stays inside it once "." and
// ".." are resolved. Backslashes count as separators, as they do for the engine's paths.
static bool insideAppDir(const QString &appPath, const QString &path)
{
    QString root = QDir::cleanPath(QString(appPath).replace(QLatin1Char('\\'), QLatin1Char('/')));
    const QString cleaned = QDir::cleanPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
    if (cleaned == root)
        return true;
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return cleaned.startsWith(root);
}

WidgetsParser::WidgetsParser(const QString &appPath, QHash<QString, Widget *> &table)
    : appPath(appPath), table(table)
{
}

void WidgetsParser::setDocumentLocator(QXmlLocator *locator)
{
    this->locator = locator;
}

QString WidgetsParser::errorString() const
{
    return widgets > CatalogueFile::MaxWidgets ? CatalogueFile::tooManyWidgets() : QXmlDefaultHandler::errorString();
}

bool WidgetsParser::startElement(const QString &, const QString &, const QString &qName, const QXmlAttributes &atts)
{
    if (qName != QLatin1String("Widget"))
        return true;
    if (++widgets > CatalogueFile::MaxWidgets)
        return false;

    auto widget = std::make_unique<Widget>();
    widget->objectFile = appPath;
    widget->iconFile = appPath;
    bool disabled = false;
    for (int i = 0; i < atts.count(); ++i) {
        const QString attribute = atts.localName(i);
        const QString value = atts.value(i);
        if (attribute == QLatin1String("UniqueId")) {
            widget->uniqueId = value;
        } else if (attribute == QLatin1String("Widget")) {
            widget->objectFile = appPath + value;
        } else if (attribute == QLatin1String("Icon")) {
            widget->iconFile = appPath + value;
        } else if (attribute == QLatin1String("FriendlyName")) {
            widget->friendlyName = value;
        } else if (attribute == QLatin1String("About")) {
            widget->about = value;
        } else if (attribute == QLatin1String("Configurator")) {
            widget->configurator = value;
        } else if (attribute == QLatin1String("Disabled")) {
            disabled = value == QLatin1String("true");
        } else if (attribute == QLatin1String("Generator")) {
            widget->generator = value == QLatin1String("true");
        } else if (attribute == QLatin1String("SnapKey")) {
            widget->snapKey = value;
        } else if (attribute == QLatin1String("SnapPoints")) {
            int forcedDistance = -1;
            for (int j = 0; j < atts.count(); ++j) {
                if (atts.localName(j) == QLatin1String("SnapForcedDistance"))
                    forcedDistance = atts.value(j).toInt(nullptr, 10);
            }
            readSnapPoints(widget.get(), value, forcedDistance);
        }
    }

    const bool first = ids.first(widget->uniqueId, locator ? locator->lineNumber() : 0,
                                 locator ? locator->columnNumber() : 0);
    if (!first || disabled || table.contains(widget->uniqueId))
        return true;
    // An id the instance names and settings groups cannot carry, or a file outside the
    // application directory, leaves the widget out as if it were disabled.
    if (!Widget::isValidUniqueId(widget->uniqueId)) {
        qCWarning(lcManager) << "widget with the unusable id" << widget->uniqueId << "left out";
        return true;
    }
    if (!insideAppDir(appPath, widget->objectFile) || !insideAppDir(appPath, widget->iconFile)) {
        qCWarning(lcManager) << "widget" << widget->uniqueId << "names a file outside the application directory";
        return true;
    }

    const QString id = widget->uniqueId;
    table.insert(id, widget.release());
    added << id;
    return true;
}

QT_WARNING_POP
