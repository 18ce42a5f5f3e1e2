#include "WidgetCatalogue.h"

#include "CatalogueFile.h"
#include "KSErrorNote.h"
#include "KSMainProvider_p.h"
#include "Manager_p.h"
#include "OutsideXmlReader.h"
#include "StateFile.h"
#include "Widget.h"
#include "WidgetsParser.h"

namespace {
const QString FileName = QStringLiteral("widgets.xml");
}

WidgetCatalogue::~WidgetCatalogue()
{
    clear();
}

void WidgetCatalogue::clear()
{
    qDeleteAll(widgets_);
    widgets_.clear();
}

QStringList WidgetCatalogue::read(const QString &appPath)
{
    path = appPath + FileName;
    QByteArray bytes;
    QString problem;
    const StateFile::Status status = CatalogueFile::read(appPath, bytes, &problem);
    if (status != StateFile::Read) {
        whole = false;
        outcome = status == StateFile::Unusable ? Outcome::Unusable : Outcome::Missing;
        // A file that is no catalogue (a pipe, a device, a huge file) is not read at all,
        // and said as a catalogue that breaks off at its start.
        errorLine = 1;
        errorColumn = 1;
        errorMessage = problem;
        return {};
    }
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    WidgetsParser parser(appPath, widgets_);
    const OutsideXmlResult read = OutsideXmlReader::parse(bytes, &parser, FileName);
    QT_WARNING_POP
    whole = read.isWhole();
    errorLine = read.line;
    errorColumn = read.column;
    errorMessage = read.message;
    ids = parser.ids;
    outcome = !whole ? Outcome::BrokeOff : ids.hasDuplicate() ? Outcome::Duplicate : Outcome::Clean;
    return parser.added;
}

void WidgetCatalogue::tell(QGraphicsScene *scene) const
{
    // The person sees where the file broke off, as for an object file: the widgets after it
    // are missing from the bar until the file is mended. A whole read tells of the first
    // entry left out as a duplicate; a whole read without one takes the note away.
    switch (outcome) {
    case Outcome::Missing:
        break;
    case Outcome::Unusable:
        KSErrorNote::show(scene, FileName, errorLine, errorColumn, errorMessage);
        qCWarning(lcManager).noquote() << path << ":" << errorMessage
                                       << "- no widget of it is read; widgets keep their places in the layouts";
        break;
    case Outcome::BrokeOff:
        KSErrorNote::show(scene, FileName, errorLine, errorColumn, errorMessage);
        qCWarning(lcManager).nospace() << path << " line " << errorLine << ": " << errorMessage
                                       << "; widgets after it are not read and keep their places in the layouts";
        break;
    case Outcome::Duplicate:
        KSErrorNote::show(scene, FileName, ids.duplicateLine, ids.duplicateColumn, ids.duplicateMessage());
        qCWarning(lcManager).nospace() << path << " line " << ids.duplicateLine << ": " << ids.duplicateMessage();
        break;
    case Outcome::Clean:
        KSErrorNote::dismiss(scene, FileName);
        break;
    }
}

Widget *WidgetCatalogue::widgetOf(const QString &instanceId) const
{
    return value(uniqueIdOf(instanceId));
}
