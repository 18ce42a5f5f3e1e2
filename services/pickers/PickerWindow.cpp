/*
 * Shared base of the pickers: a subclass calls createWindow, adds its actions, loads a style,
 * fills list and then calls runWindow, which blocks in eventLoop. Closing the window in any way,
 * by the exit action, a close or a hide, goes through closeEvent, which ends that loop so
 * runWindow returns; each resize lays the bar and the list out again.
 */
#include "PickerWindow.h"

#include "FlickList.h"
#include "ListScreen.h"

#include <QAction>
#include <QCloseEvent>
#include <QHideEvent>
#include <QMenuBar>
#include <QResizeEvent>

PickerWindow::PickerWindow(QWidget *parent) : QWidget(parent, Qt::Dialog) {}

PickerWindow::~PickerWindow()
{
    // Rows point at the style's pixmaps: the list goes first.
    delete list;
    list = nullptr;
}

void PickerWindow::createWindow(const QString &title, const QString &exitText)
{
    list = new FlickList(this);
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);
    menuBar = new QMenuBar(this);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    menuBar->setNativeMenuBar(false);
    actionExit = addMenuAction(QStringLiteral("actionExit"), exitText);
    connect(actionExit, &QAction::triggered, this, &QWidget::close);
}

QAction *PickerWindow::addMenuAction(const QString &objectName, const QString &text)
{
    auto *action = new QAction(text, this);
    action->setObjectName(objectName);
    menuBar->addAction(action);
    return action;
}

bool PickerWindow::isVGA()
{
    return listsIsVGA();
}

void PickerWindow::loadStyle(const QString &name)
{
    // For example "file_list" on a VGA screen loads "styles/file_list.vga.xml".
    style.load(QStringLiteral("styles/") + name + (isVGA() ? QStringLiteral(".vga.xml") : QStringLiteral(".xml")));
    list->setStyle(&style);
}

void PickerWindow::runWindow()
{
    // Maximised: the whole device screen.
    setGeometry(listsScreenRect());
    QWidget::show();
    placeChildren();
    list->scrollTo(0);
    list->show();
    eventLoop.exec();
}

int PickerWindow::upSeparator(const QString &folder)
{
    // With a closing separator the search starts before it: "/a/b/" gives 2, while a one-character
    // text such as "/" gives -1.
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder.size() >= 2 ? folder.lastIndexOf(QLatin1Char('/'), folder.size() - 2) : -1;
    return folder.lastIndexOf(QLatin1Char('/'));
}

void PickerWindow::placeChildren()
{
    int listHeight = height();
    if (menuBar)
        listHeight -= listsPlaceSoftKeys(this, menuBar);
    if (list)
        list->setGeometry(0, headerHeight, width(), listHeight - headerHeight);
}

void PickerWindow::closeEvent(QCloseEvent *event)
{
    eventLoop.exit(0);
    QWidget::closeEvent(event);
}

void PickerWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Closing here routes every hide through closeEvent, so eventLoop ends and runWindow returns
    // with no answer set.
    close();
}

void PickerWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}
