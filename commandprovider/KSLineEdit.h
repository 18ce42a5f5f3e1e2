#pragma once

#include "kscommandprovider_export.h"

#include <QLineEdit>

// A line edit that brings up the input panel while it has the focus, so the user can
// type on a phone without a keyboard.
class KSCOMMANDPROVIDER_EXPORT KSLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit KSLineEdit(QWidget *parent);
    ~KSLineEdit() override;

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};
