#include "WidgetsSelector.h"

#include "CatalogueFile.h"
#include "CatalogueIds.h"
#include "FLTextItem.h"
#include "FLWidgetItem.h"
#include "FlickList.h"
#include "IApplication.h"
#include "Installer.h"
#include "KSErrorNote.h"
#include "KSMainProvider.h"
#include "KSMessageBox.h"
#include "ListScreen.h"
#include "Manager_p.h"
#include "MessageBoxes.h"
#include "OKCancelPanel.h"
#include "OutsideXmlReader.h"
#include "StandardPanel.h"
#include "StateFile.h"
#include "UninstallEvent.h"
#include "WidgetPackage.h"
#include "WidgetSelectorParser.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDomDocument>
#include <QHideEvent>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScrollBar>
#include <QThread>

#include <cmath>

int WidgetsSelector::UninstallEvt = 0;
int WidgetsSelector::InstallEvt = 0;

namespace {

QString mainBoxText(const char *text)
{
    return QCoreApplication::translate("KSMainProvider", text);
}

void criticalBox(const QString &text)
{
    MessageBoxes::show(mainBoxText("Error").toStdString(), text.toStdString(), MessageBoxes::Critical);
}

} // namespace

WidgetsSelector::WidgetsSelector(QWidget *parent) : QWidget(parent, Qt::Dialog)
{
    waitingTimer.setInterval(100);
    connect(&waitingTimer, &QTimer::timeout, this, &WidgetsSelector::uninstallWaitingRows);
}

WidgetsSelector::~WidgetsSelector()
{
    delete list;
}

int WidgetsSelector::rowHeight() const
{
    return listsIsVGA() ? 80 : 40;
}

void WidgetsSelector::show(KSMainProvider *provider)
{
    IApplication *app = IApplication::instance();
    if (UninstallEvt == 0 && app) {
        UninstallEvt = app->userCustomEvent();
        InstallEvt = app->userCustomEvent();
    }

    this->provider = provider;
    setWindowTitle(tr("Widgets Configuration"));
    setWindowModality(Qt::ApplicationModal);

    list = new FlickList(this);
    menuBar = new QMenuBar(this);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    menuBar->setNativeMenuBar(false);
    closeAction = new QAction(tr("Close"), this);
    closeAction->setObjectName(QStringLiteral("actionExit"));
    menuBar->addAction(closeAction);

    const int height = rowHeight();
    auto *install = new FLTextItem(QStringLiteral("Install new Widgets"));
    install->normalFillColor = QColor(255, 251, 134);
    install->selectedFillColor = QColor(228, 224, 120);
    list->addItem(install, -1);
    list->addItem(new FLWidgetItem(QStringLiteral("Application Configuration"), QStringLiteral("KSConfigurators.dll"),
                                   QStringLiteral("main"), true, QString(), height),
                  -1);

    // The catalogue's widgets; a missing file gives none, without a word. A malformed one
    // gives those before the fault, and the person is told where it broke off (before the
    // selector shows, over the Today screen); a second entry of an id is left out, and the
    // person is told where the first one stands; a file that cannot be used gives none, and
    // is told likewise.
    QByteArray catalogue;
    QString problem;
    const StateFile::Status status = CatalogueFile::read(listsAppPath(), catalogue, &problem);
    if (status == StateFile::Unusable)
        criticalBox(KSErrorNote::describe(QStringLiteral("widgets.xml"), 1, 1, problem));
    if (status == StateFile::Read) {
        WidgetSelectorParser parser(list, height);
        const OutsideXmlResult read = OutsideXmlReader::parse(catalogue, &parser, QStringLiteral("widgets.xml"));
        if (!read)
            criticalBox(KSErrorNote::describe(read.file, read.line, read.column, read.message));
        else if (parser.ids.hasDuplicate())
            criticalBox(KSErrorNote::describe(QStringLiteral("widgets.xml"), parser.ids.duplicateLine,
                                              parser.ids.duplicateColumn, parser.ids.duplicateMessage()));
    }

    connect(list, &FlickList::clicked, this, &WidgetsSelector::showHidePanel);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);

    // Maximised: the whole device screen.
    setGeometry(listsScreenRect());
    QWidget::show();
    placeChildren();
    list->show();
    list->scrollTo(0);

    loopLevel = QThread::currentThread()->loopLevel() + 1;
    eventLoop.exec();
    // An uninstall held back while the window closed is still done.
    uninstallWaitingRows();

    for (int i = 1; i < list->count(); ++i) {
        auto *row = qobject_cast<FLWidgetItem *>(list->item(i));
        if (row && (row->standardPanel || row->configuratorPanel || row->okCancelPanel))
            row->closePanels(false);
    }
    for (const QString &id : qAsConst(disabledIds))
        provider->removeWidget(id);
    disabledIds.clear();

    list->deleteLater();
    list = nullptr;
    provider->updateWidgetsBar();
}

void WidgetsSelector::showHidePanel(IFlickListItem *item)
{
    if (!item)
        return;
    if (item->index == 0) {
        QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(InstallEvt)));
        return;
    }
    auto *row = qobject_cast<FLWidgetItem *>(item);
    if (!row)
        return;
    if (!row->standardPanel && !row->configuratorPanel) {
        row->openPanels();
        if (row->standardPanel) {
            connect(row->standardPanel, &StandardPanel::uninstall, this, &WidgetsSelector::uninstall);
            connect(row->standardPanel, &StandardPanel::enabled, this, &WidgetsSelector::enabled);
        }
        if (row->okCancelPanel)
            connect(row->okCancelPanel, &OKCancelPanel::click, this, &WidgetsSelector::okCancel);
        bringIntoView(row);
    } else {
        row->closePanels(false);
    }
}

void WidgetsSelector::bringIntoView(FLWidgetItem *row)
{
    // The list scrolls as far as it takes to show the row with its panels, and shows its
    // top when it is taller than the window.
    QScrollBar *bar = list->verticalScrollBar();
    const int top = static_cast<int>(row->y());
    const int bottom = static_cast<int>(std::ceil(row->y() + row->height()));
    int value = bar->value();
    if (bottom > value + list->viewport()->height())
        value = bottom - list->viewport()->height();
    if (top < value)
        value = top;
    bar->setValue(value);
}

void WidgetsSelector::okCancel(bool commit, FLWidgetItem *itm)
{
    if (itm)
        itm->closePanels(commit);
}

void WidgetsSelector::uninstall(FLWidgetItem *itm)
{
    if (itm)
        QCoreApplication::postEvent(this, new UninstallEvent(UninstallEvt, itm));
}

void WidgetsSelector::customEvent(QEvent *event)
{
    const int type = event->type();
    if (type == UninstallEvt) {
        // Queued behind the tap: the row may have been uninstalled or deleted meanwhile.
        FLWidgetItem *row = static_cast<UninstallEvent *>(event)->row;
        if (!row || !list || row->flickList != list)
            return;
        // Delivered by the loop of a window opened over the selector (a panel's picker, a
        // box): code of the row's panels, or of the plug-in that made them, may be waiting
        // under that window for it to close, so the row is closed only afterwards.
        if (QThread::currentThread()->loopLevel() > loopLevel) {
            if (!waitingUninstalls.contains(row))
                waitingUninstalls.append(row);
            waitingTimer.start();
            return;
        }
        uninstallRow(row);
    } else if (type == InstallEvt) {
        provider->openWidgetsInstaller();
        refreshRows();
    }
}

void WidgetsSelector::refreshRows()
{
    if (!list)
        return;
    QByteArray catalogue;
    if (CatalogueFile::read(listsAppPath(), catalogue, nullptr) != StateFile::Read)
        return;
    WidgetSelectorParser parser(list, rowHeight(), true);
    // A catalogue that breaks off (or is past the bounds of an outside document) says
    // nothing of the widgets after the fault: their rows stay. The person was told where
    // it broke off when the selector opened; the log says it again.
    if (const OutsideXmlResult read = OutsideXmlReader::parse(catalogue, &parser, QStringLiteral("widgets.xml"));
        !read) {
        qCWarning(lcManager).noquote() << read.toString() << "- the rows of the widgets after it stay";
        return;
    }
    for (int i = list->count() - 1; i >= 2; --i) {
        auto *row = qobject_cast<FLWidgetItem *>(list->item(i));
        if (!row || parser.ids.contains(row->uniqueId))
            continue;
        row->closePanels(false);
        list->removeItem(row);
        delete row;
    }
}

void WidgetsSelector::uninstallRow(FLWidgetItem *row)
{
    // Uninstalling cannot be undone: the person is asked first, and No changes nothing.
    const QString name = row->friendlyName.isEmpty() ? row->uniqueId : row->friendlyName;
    const QPointer<FLWidgetItem> asked = row;
    const int answer = MessageBoxes::show(
        mainBoxText("Uninstall").toStdString(),
        mainBoxText("Uninstall %1? Its files and settings are removed.").arg(name).toStdString(),
        MessageBoxes::Question);
    // The box ran a loop of its own: the row may have gone meanwhile.
    if (answer != IDYES || !asked || !list || row->flickList != list)
        return;
    row->closePanels(false);
    const QString id = row->uniqueId;
    if (uninstallWidget(id)) {
        list->removeItem(row);
        provider->removeWidget(id);
        delete row;
        refreshRows();
        // Uninstalled, with files its record named and that were not found: said too.
        if (!installerLastError().isEmpty())
            MessageBoxes::show(mainBoxText("Uninstall").toStdString(), installerLastError().toStdString(),
                               MessageBoxes::Information);
    } else {
        criticalBox(mainBoxText("Could not remove the widget from the application. \n\nError: ")
                    + installerLastError());
    }
}

void WidgetsSelector::uninstallWaitingRows()
{
    if (QThread::currentThread()->loopLevel() > loopLevel)
        return;
    waitingTimer.stop();
    while (!waitingUninstalls.isEmpty()) {
        FLWidgetItem *row = waitingUninstalls.takeFirst();
        if (row && list && row->flickList == list)
            uninstallRow(row);
    }
}

void WidgetsSelector::enabled(bool enabled, FLWidgetItem *itm)
{
    if (!itm)
        return;
    bool made = false;
    if (itm->uniqueId == QLatin1String("CONF")) {
        KSMessageBox::information(nullptr, QStringLiteral("Error"),
                                  QCoreApplication::translate("KSCommandProvider", "This widget cannot be disabled."));
    } else {
        made = writeDisabled(itm->uniqueId, !enabled);
    }
    if (!made) {
        // The change was not made: the switch shows the widget's state again.
        if (itm->standardPanel)
            itm->standardPanel->setSwitch(itm->enabled);
        return;
    }
    if (enabled)
        disabledIds.remove(itm->uniqueId);
    else
        disabledIds.insert(itm->uniqueId);
    itm->enabled = enabled;
}

bool WidgetsSelector::writeDisabled(const QString &uniqueId, bool disabled)
{
    const QString app = listsAppPath();
    QByteArray bytes;
    QString message;
    const StateFile::Status status = CatalogueFile::read(app, bytes, &message);
    QDomDocument document;
    // The catalogue was edited (or removed) since the rows were read: there is no entry to
    // change, which is said as the failure it is.
    const auto noEntry = [&uniqueId] {
        criticalBox(mainBoxText("The widget %1 is not in widgets.xml; nothing was changed.").arg(uniqueId));
        return false;
    };
    if (status == StateFile::Missing)
        return noEntry();
    const OutsideXmlResult read = status == StateFile::Unusable
        ? OutsideXmlResult(QStringLiteral("widgets.xml"), 1, 1, message)
        : OutsideXmlReader::setContent(&document, bytes, QStringLiteral("widgets.xml"));
    if (!read) {
        // It is there: what the person needs is what is wrong with it.
        criticalBox(KSErrorNote::describe(read.file, read.line, read.column, read.message));
        return false;
    }
    // A later entry of the id is a duplicate, left alone.
    QDomElement entry = CatalogueIds::entry(document, uniqueId);
    if (entry.isNull())
        return noEntry();
    entry.setAttribute(QStringLiteral("Disabled"), disabled ? QStringLiteral("true") : QStringLiteral("false"));
    if (!writeDocument(document, app + QStringLiteral("widgets.tmp"), app + QStringLiteral("widgets.xml"),
                       CatalogueFile::MaxSize)) {
        criticalBox(mainBoxText("Could not write widgets.xml."));
        return false;
    }
    return true;
}

void WidgetsSelector::placeChildren()
{
    const int listHeight = placeListWindow(this, list, menuBar);
    // The last row can be scrolled up to the top.
    if (list)
        list->setBottomDistance(listHeight - rowHeight());
}

void WidgetsSelector::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void WidgetsSelector::closeEvent(QCloseEvent *event)
{
    eventLoop.exit(0);
    QWidget::closeEvent(event);
}

void WidgetsSelector::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A window hidden in any way is closed, which ends show().
    close();
}
