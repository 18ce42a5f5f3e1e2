#include "InstallerMessageBox.h"

#include <QCoreApplication>
#include <QThread>

int installerMessageBox(const QString &title, const QString &text, MessageBoxes::Kind kind)
{
    const std::string t = title.toStdString();
    const std::string s = text.toStdString();
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread() || QCoreApplication::closingDown())
        return MessageBoxes::show(t, s, kind);
    int answer = 0;
    QMetaObject::invokeMethod(app, [&] { answer = MessageBoxes::show(t, s, kind); }, Qt::BlockingQueuedConnection);
    return answer;
}
