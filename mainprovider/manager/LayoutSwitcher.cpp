#include "LayoutSwitcher.h"

#include "IApplication.h"
#include "KSObject.h"
#include "KSText.h"

#include <QTimerEvent>

void LayoutSwitcher::resetWindows(int layouts)
{
    windowOfSet[0] = QVector<int>(layouts, 0);
    windowOfSet[1] = QVector<int>(layouts, 0);
}

void LayoutSwitcher::resizeWindows(int layouts)
{
    for (QVector<int> &table : windowOfSet) {
        QVector<int> resized(layouts, 0);
        for (int i = 0; i < qMin(layouts, table.size()); ++i)
            resized[i] = table.at(i);
        table = resized;
    }
}

void LayoutSwitcher::rememberWindow(int orientation, int set, int window)
{
    QVector<int> &remembered = windowOfSet[orientation ? 1 : 0];
    if (set >= 0 && set < remembered.size())
        remembered[set] = window;
}

int LayoutSwitcher::rememberedWindow(int orientation, int set) const
{
    const QVector<int> &table = windowOfSet[orientation ? 1 : 0];
    return set >= 0 && set < table.size() ? table.at(set) : 0;
}

void LayoutSwitcher::showPW()
{
    stopIndicator();
    if (KSText *text = qobject_cast<KSText *>(findObject(QStringLiteral("MAIN.PageWindow.Text"))))
        text->setText(QString::number(currentWindow) + QStringLiteral(" | ") + QString::number(currentLayout));
    KSObject *indicator = findObject(QStringLiteral("MAIN.PageWindow"));
    if (!indicator)
        return;
    indicator->setVisible(true);
    pageWindowTimer = startTimer(pageWindowDelay);
}

void LayoutSwitcher::stopIndicator()
{
    if (pageWindowTimer) {
        killTimer(pageWindowTimer);
        pageWindowTimer = 0;
    }
}

void LayoutSwitcher::timerEvent(QTimerEvent *event)
{
    if (pageWindowTimer && event->timerId() == pageWindowTimer) {
        killTimer(pageWindowTimer);
        pageWindowTimer = 0;
        if (KSObject *indicator = findObject(QStringLiteral("MAIN.PageWindow")))
            indicator->setVisible(false);
        return;
    }
    QObject::timerEvent(event);
}

KSObject *LayoutSwitcher::findObject(QString path) const
{
    return app ? app->FindObject(path) : nullptr;
}
