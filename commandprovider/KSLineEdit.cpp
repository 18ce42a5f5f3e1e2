/*
 * Shows the soft input panel while the line edit has the focus and hides it when the focus leaves,
 * skipped when no application instance exists.
 */
#include "KSLineEdit.h"

#include "IApplication.h"

KSLineEdit::KSLineEdit(QWidget *parent) : QLineEdit(parent) {}

KSLineEdit::~KSLineEdit() = default;

void KSLineEdit::focusInEvent(QFocusEvent *event)
{
    if (IApplication *app = IApplication::instance())
        app->showHideSIP(true);
    QLineEdit::focusInEvent(event);
}

void KSLineEdit::focusOutEvent(QFocusEvent *event)
{
    if (IApplication *app = IApplication::instance())
        app->showHideSIP(false);
    QLineEdit::focusOutEvent(event);
}
