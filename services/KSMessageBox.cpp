/*
 * Shows the box on the application's thread: the texts become standard strings, shown at once
 * there or queued to that thread from any other.
 */
#include "KSMessageBox.h"

#include "MessageBoxes.h"

#include <QCoreApplication>
#include <QThread>

#include <string>

void KSMessageBox::information(QWidget *, const QString &title, const QString &text)
{
    const std::string caption = title.toStdString();
    const std::string message = text.toStdString();
    QCoreApplication *application = QCoreApplication::instance();
    // Without an application there is no other thread to hand to, so the box is shown here.
    if (application && QThread::currentThread() != application->thread()) {
        QMetaObject::invokeMethod(
            application, [caption, message] { MessageBoxes::show(caption, message); }, Qt::QueuedConnection);
        return;
    }
    MessageBoxes::show(caption, message);
}
