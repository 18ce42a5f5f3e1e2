#include "DeviceMessageBox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QTextLayout>
#include <QTimer>

// How often an open box looks whether the window system moved it or put a frame around it.
static const int KeepInPlaceMs = 50;

// The text broken into lines no wider than `width` pixels in `font`: between words where
// it can, anywhere inside a word longer than a line. Line breaks of the text stay.
static QString wrapText(const QString &text, const QFont &font, int width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QStringList lines;
    const QStringList paragraphs = QString(text).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
    for (const QString &paragraph : paragraphs) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            QString shown = paragraph.mid(line.textStart(), line.textLength());
            int end = shown.size();
            while (end > 0 && shown.at(end - 1).isSpace())
                --end;
            lines << shown.left(end);
            any = true;
        }
        layout.endLayout();
        if (!any)
            lines << QString();
    }
    return lines.join(QLatin1Char('\n'));
}

DeviceMessageBox::DeviceMessageBox(Icon icon, const QString &title, const QString &text, StandardButtons buttons,
                                   std::function<QRect()> deviceScreen, bool maximized)
    : QMessageBox(icon, title, QString(), buttons), deviceScreen(std::move(deviceScreen)), maximized(maximized),
      fullText(text)
{
    if (this->deviceScreen)
        screen = this->deviceScreen();
    // What the system shows is plain text, whatever it looks like.
    setTextFormat(Qt::PlainText);
    setText(text);
    if (!screen.isValid()) {
        if (maximized)
            setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }

    // The text label moves into a scroll area in its place, which the box's own sizing
    // (that of an ordinary message box, made for a desktop's screen) takes as small: the
    // box's size is set here instead, whenever the box has laid itself out.
    auto *grid = qobject_cast<QGridLayout *>(layout());
    label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    const int at = grid && label ? grid->indexOf(label) : -1;
    if (at < 0) {
        label = nullptr;
        return;
    }
    int row = 0, column = 0, rows = 1, columns = 1;
    grid->getItemPosition(at, &row, &column, &rows, &columns);
    grid->removeWidget(label);
    scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("textArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(label);
    label->setAutoFillBackground(false);
    label->setWordWrap(false);
    grid->addWidget(scroll, row, column, rows, columns);

    fit();
    // The window system may move the box or frame it once it shows: it is kept in place.
    auto *keeper = new QTimer(this);
    connect(keeper, &QTimer::timeout, this, [this] { fit(); });
    keeper->start(KeepInPlaceMs);
}

bool DeviceMessageBox::event(QEvent *e)
{
    // An ordinary message box fixes its size whenever it lays itself out (as it shows, on
    // a layout request, on a change of font or style): the device's size follows.
    const bool result = QMessageBox::event(e);
    switch (e->type()) {
    case QEvent::Show:
    case QEvent::LayoutRequest:
    case QEvent::FontChange:
    case QEvent::StyleChange:
        fit();
        break;
    default:
        break;
    }
    return result;
}

// The width that stands beside the text in its row: the margins, the icon and the indent.
int DeviceMessageBox::besideText() const
{
    auto *grid = qobject_cast<QGridLayout *>(layout());
    if (!grid)
        return 0;
    const QMargins margins = grid->contentsMargins();
    int beside = margins.left() + margins.right();
    const int textAt = grid->indexOf(scroll);
    int row = 0, textColumn = 0, rows = 1, columns = 1;
    grid->getItemPosition(textAt, &row, &textColumn, &rows, &columns);
    const int spacing = qMax(0, grid->horizontalSpacing());
    for (int i = 0; i < grid->count(); ++i) {
        int r = 0, c = 0, rs = 1, cs = 1;
        grid->getItemPosition(i, &r, &c, &rs, &cs);
        QLayoutItem *item = grid->itemAt(i);
        if (r > row || r + rs <= row || c + cs > textColumn || (item->widget() && item->widget()->isHidden()))
            continue;
        beside += item->sizeHint().width() + spacing;
    }
    return beside;
}

void DeviceMessageBox::fit()
{
    if (!scroll || !label || fitting)
        return;
    fitting = true;
    const QRect now = deviceScreen ? deviceScreen() : QRect();
    if (now.isValid())
        screen = now;
    auto *grid = qobject_cast<QGridLayout *>(layout());
    // Frame and all inside the screen: the window system may draw a frame around the box.
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(0, 0);
    const QSize room = (screen.size() - frame).expandedTo(QSize(1, 1));
    const int textRoom = qMax(1, room.width() - besideText());

    // Wrapped to the room the box has; a text too tall for it scrolls, and leaves room for
    // the scroll bar beside it. Only when that room or the font changed: the box is fitted
    // again every few tens of milliseconds while it is open, and wrapping anew would set
    // the label's text back and forth and keep the scroll area laying itself out (its
    // scroll bar hidden in between).
    if (room != fittedRoom || textRoom != fittedTextRoom || label->font() != fittedFont) {
        const auto wrapTo = [this](int width) {
            if (width != wrappedAt) {
                label->setText(wrapText(fullText, label->font(), width));
                wrappedAt = width;
            }
            label->setWordWrap(false);
            scroll->setMinimumSize(label->sizeHint());
            layout()->invalidate();
            return layout()->totalMinimumSize();
        };
        QSize wanted = wrapTo(textRoom);
        if (wanted.height() > room.height()) {
            const int bar = scroll->verticalScrollBar()->sizeHint().width();
            wrapTo(qMax(1, textRoom - bar));
            scroll->setMinimumSize(label->sizeHint().width() + bar, 0);
            layout()->invalidate();
            wanted = layout()->totalMinimumSize();
            wanted.setHeight(room.height());
        }
        fittedSize = maximized ? room : wanted.boundedTo(room);
        fittedRoom = room;
        fittedTextRoom = textRoom;
        fittedFont = label->font();
    }
    const QSize size = fittedSize;
    if (this->size() != size)
        setFixedSize(size);
    if (grid)
        grid->activate();
    QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);

    const QSize outer = size + frame;
    const QPoint place = maximized ? screen.topLeft()
                                   : screen.topLeft() + QPoint((screen.width() - outer.width()) / 2,
                                                               (screen.height() - outer.height()) / 2);
    if (frameGeometry().topLeft() != place)
        move(place);
    fitting = false;
}
