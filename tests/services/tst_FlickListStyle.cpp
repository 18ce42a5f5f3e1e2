/*
 * Tests how FlickListStyle reads style files and applies them to list rows: colour and font text,
 * typed Property elements, even, odd, selected and per-kind backgrounds, and loading of files that
 * are broken, hostile or unusable. Before each test function and each data row, init makes a fresh
 * temporary directory and clears the recorded message boxes. writeStyle and image then place files
 * in that directory. A style is loaded from a path relative to the application directory. It is
 * either applied straight to a PropsRow with apply(row, index), or attached to a FlickList that
 * styles rows as they are added. paint renders a row into a transparent 40x20 image, and its
 * pixels show which background was drawn.
 */
#include "FifoTrap.h"
#include "FLItem.h"
#include "FlickList.h"
#include "FlickListStyle.h"
#include "FlickListStyleItemColor.h"
#include "FlickListStyleItemFont.h"
#include "HostileXml.h"
#include "IFlickListItem.h"
#include "MessageBoxes.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QStyleOptionGraphicsItem>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

#include <memory>

// A row with a property of each kind a style can set, of a chosen row kind.
class PropsRow : public IFlickListItem
{
    Q_OBJECT
    Q_PROPERTY(bool Flag MEMBER flag)
    Q_PROPERTY(int Count MEMBER count)
    Q_PROPERTY(double Ratio MEMBER ratio)
    Q_PROPERTY(QString Label MEMBER label)
    Q_PROPERTY(QFont Font MEMBER font)

public:
    // Kind 0 is the default, so rows only match ApplyToType entries when a test passes another
    // kind.
    explicit PropsRow(int kind = 0) : kind(kind) {}

    // A fixed height of 20 matches boundingRect and the 40x20 image that paint draws into.
    float height() override { return 20; }
    void setWidth(float) override {}
    // Only stores the drawn flag it receives, so tests can tell whether a background pixmap was
    // drawn even when that pixmap shows nothing.
    void paintItem(QPainter *, const QStyleOptionGraphicsItem *, QWidget *, bool drawn) override { pixmapDrawn = drawn; }
    QRectF boundingRect() const override { return QRectF(0, 0, 40, 20); }
    // Returns the kind given to the constructor; rowKinds uses it to check ApplyToType filtering.
    int type() override { return kind; }
    // Counts styleSet calls; a count of 0 shows the style applied nothing to this row.
    void styleSet() override { ++styleSets; }

    // The starting values differ from anything the tests write, so a field still holding them,
    // such as "unset" or -1, shows that the style left it alone.
    bool flag = false;
    int count = -1;
    double ratio = -1;
    QString label = QStringLiteral("unset");
    QFont font;
    int kind;
    int styleSets = 0;
    bool pixmapDrawn = false;
};

class tst_FlickListStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void colourText_data();
    void colourText();
    void fontText_data();
    void fontText();
    void propertyTypes_data();
    void propertyTypes();
    void rowPaintsItsBackground_data();
    void rowPaintsItsBackground();
    void backgroundColourOnly();
    void evenAndOddRows();
    void oddRowsWithoutAlternates();
    void rowKinds();
    void laterPropertyWins();
    void backgroundWithoutImage_data();
    void backgroundWithoutImage();
    void loadingAgainKeepsEarlierBackgrounds();
    void unreadableFiles();
    void hostileStyleIsMalformed_data();
    void hostileStyleIsMalformed();
    void filesThatCannotBeUsed_data();
    void filesThatCannotBeUsed();
    void rowHeightsStayWholePixels_data();
    void rowHeightsStayWholePixels();
    void shippedStyles_data();
    void shippedStyles();

private:
    // Writes a style file around `body`; returns its name relative to the application
    // directory, as the lists take it.
    QString writeStyle(const QString &body);
    // A 10x10 image of one colour; returns its absolute path.
    QString image(const QColor &color);
    // Static because it only needs the row, not the fixture's directory.
    static QImage paint(IFlickListItem *row);

    // Replaced in init, so files from one test or data row never leak into the next.
    std::unique_ptr<QTemporaryDir> dir;
    // Never reset, so style file names stay unique across all tests in a run.
    int files = 0;
};

void tst_FlickListStyle::initTestCase()
{
    // Qt's test mode points standard locations at test-only folders, so the run does not read or
    // write the user's real ones.
    QStandardPaths::setTestModeEnabled(true);
    // Tests read MessageBoxes::records to check which errors were shown, so the recording sink
    // must be active from the start.
    QVERIFY(MessageBoxes::sinkActive());
}

void tst_FlickListStyle::init()
{
    // QtTest calls init before every test function and every data row, so each row gets an empty
    // directory.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // Clearing here makes records() hold only the boxes raised by the current test or row.
    MessageBoxes::clearRecords();
}

QString tst_FlickListStyle::writeStyle(const QString &body)
{
    // Pre-increment makes the first file style1.xml, the second style2.xml, and so on.
    const QString path = dir->filePath(QStringLiteral("style%1.xml").arg(++files));
    QFile file(path);
    // An empty name comes back if the file cannot be created; the tests pass it straight to load.
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // The body is wrapped in an XML declaration and a ListStyle root, so callers write only the
    // inner elements.
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListStyle>\n" + body.toUtf8() + "\n</ListStyle>\n");
    file.close();
    // relativeFilePath may produce leading ".." segments when the temporary directory lies outside
    // the application directory.
    return QDir(QCoreApplication::applicationDirPath()).relativeFilePath(path);
}

QString tst_FlickListStyle::image(const QColor &color)
{
    // The name is the colour's hex without the '#', so Qt::red becomes ff0000.png; the svg case
    // depends on that name.
    const QString path = dir->filePath(color.name().mid(1) + QStringLiteral(".png"));
    QImage img(10, 10, QImage::Format_ARGB32);
    img.fill(color);
    img.save(path);
    return path;
}

QImage tst_FlickListStyle::paint(IFlickListItem *row)
{
    // Transparent fill leaves alpha 0 wherever nothing was painted, which is what the "drew
    // nothing" checks test for.
    QImage img(40, 20, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter painter(&img);
    QStyleOptionGraphicsItem option;
    // Goes through the row's paint with a default option and no widget; paint in turn calls
    // paintItem.
    row->paint(&painter, &option, nullptr);
    return img;
}

// Each pair is read as one channel. A pair that is not hexadecimal reads as 0, so "GG8000" gives
// red 0, green 128, blue 0. A missing alpha pair gives 255. "FF00008" has a lone "8" as its alpha,
// which gives alpha 8.
void tst_FlickListStyle::colourText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");

    QTest::newRow("RRGGBB") << "FF8000" << QColor(255, 128, 0, 255);
    QTest::newRow("RRGGBBAA") << "FF000080" << QColor(255, 0, 0, 128);
    QTest::newRow("lower case") << "00ff7f" << QColor(0, 255, 127, 255);
    QTest::newRow("black") << "000000" << QColor(0, 0, 0, 255);
    QTest::newRow("pair that is not hexadecimal") << "GG8000" << QColor(0, 128, 0, 255);
    // The pairs are "-1", "FF" and "00"; a sign is not accepted, so red becomes 0.
    QTest::newRow("a sign is no digit") << "-1FF00" << QColor(0, 255, 0, 255);
    // Only two pairs are present, so blue is missing and reads as 0.
    QTest::newRow("too short") << "FF80" << QColor(255, 128, 0, 255);
    QTest::newRow("seven characters") << "FF00008" << QColor(255, 0, 0, 8);
    // Empty text still gives a valid colour, opaque black.
    QTest::newRow("empty") << "" << QColor(0, 0, 0, 255);
}

void tst_FlickListStyle::colourText()
{
    QFETCH(QString, text);
    QFETCH(QColor, colour);

    const QColor parsed = FlickListStyleItemColor::parseColor(text);
    // parseColor is expected to give a valid colour for every row above, the empty one included.
    QVERIFY(parsed.isValid());
    QCOMPARE(parsed.rgba(), colour.rgba());
}

// Font text is a ';'-separated list of Key=Value parts. Unset fonts come out as Tahoma at 1 point,
// weight 50, not italic. Weights follow Qt's 0 to 99 scale, where Normal is 50, Bold is 75 and
// Black is 87.
void tst_FlickListStyle::fontText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixels"); // -1: the size is in points
    QTest::addColumn<qreal>("points"); // -1: the size is in pixels
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("italic");

    QTest::newRow("pixels, black, family") << "Size=12px;Weight=Black;Family=Arial" << "Arial" << 12 << qreal(-1) << 87
                                           << false;
    QTest::newRow("bold, size in points") << "Bold=true;Size=9" << "Tahoma" << -1 << qreal(9) << 75 << false;
    QTest::newRow("defaults") << "" << "Tahoma" << -1 << qreal(1) << 50 << false;
    // The second Size has no suffix, so it keeps the pixel unit of the first: 14 pixels, no point
    // size.
    QTest::newRow("a bare size keeps the earlier unit") << "Size=10px;Size=14" << "Tahoma" << 14 << qreal(-1) << 50
                                                        << false;
    QTest::newRow("suffix in capitals") << "Size=11PT" << "Tahoma" << -1 << qreal(11) << 50 << false;
    // Leading digits are taken, so "63abc" gives 63; "heavy" has none and gives 0.
    QTest::newRow("numeric weight") << "Weight=63abc" << "Tahoma" << -1 << qreal(1) << 63 << false;
    QTest::newRow("weight without digits") << "Weight=heavy" << "Tahoma" << -1 << qreal(1) << 0 << false;
    // 500 lies beyond Qt's 0 to 99 weight range and ends at 99.
    QTest::newRow("weight beyond Qt's range") << "Weight=500" << "Tahoma" << -1 << qreal(1) << 99 << false;
    // Weight=Normal comes after Bold=true and sets the weight back to 50.
    QTest::newRow("weight named normal") << "Bold=true;Weight=Normal" << "Tahoma" << -1 << qreal(1) << 50 << false;
    // Only the exact value "true" sets bold, so the earlier Black weight of 87 stays.
    QTest::newRow("bold other than true is ignored") << "Weight=Black;Bold=yes" << "Tahoma" << -1 << qreal(1) << 87
                                                     << false;
    QTest::newRow("italic") << "Italic=true" << "Tahoma" << -1 << qreal(1) << 50 << true;
    QTest::newRow("italic only for true") << "Italic=True" << "Tahoma" << -1 << qreal(1) << 50 << false;
    QTest::newRow("keys are case-sensitive") << "bold=true;size=20px;family=Arial" << "Tahoma" << -1 << qreal(1)
                                             << 50 << false;
    QTest::newRow("empty parts are skipped") << ";;Size=8px;" << "Tahoma" << 8 << qreal(-1) << 50 << false;
    // The part is split at its first '=', so the family is "A=B".
    QTest::newRow("value holding =") << "Family=A=B" << "A=B" << -1 << qreal(1) << 50 << false;
    // Sizes beyond a million pixels or points stop at the bound; infinity is no size.
    QTest::newRow("huge pixel size") << "Size=1e300px" << "Tahoma" << 1000000 << qreal(-1) << 50 << false;
    // An infinite size is skipped, so the point size is whatever a plain Tahoma QFont has, not the
    // 1 seen in the defaults row.
    QTest::newRow("infinite pixel size is no size") << "Size=infpx" << "Tahoma" << -1
                                                    << QFont(QStringLiteral("Tahoma")).pointSizeF() << 50 << false;
    QTest::newRow("huge point size") << "Size=3e38" << "Tahoma" << -1 << qreal(1000000) << 50 << false;
}

void tst_FlickListStyle::fontText()
{
    QFETCH(QString, text);
    QFETCH(QString, family);
    QFETCH(int, pixels);
    QFETCH(qreal, points);
    QFETCH(int, weight);
    QFETCH(bool, italic);

    // Reads every field back so each row checks family, both size units, weight and italic
    // together.
    const QFont font = FlickListStyleItemFont::parseFont(text);
    QCOMPARE(font.family(), family);
    // A font carries only one size unit, so the unused one reads as -1 in its column.
    QCOMPARE(font.pixelSize(), pixels);
    QCOMPARE(font.pointSizeF(), points);
    QCOMPARE(font.weight(), weight);
    QCOMPARE(font.italic(), italic);
}

// A row with applied false expects the property to keep PropsRow's starting value and styleSet
// never to be called.
void tst_FlickListStyle::propertyTypes_data()
{
    QTest::addColumn<QString>("type"); // empty: no Type attribute
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<bool>("applied");

    // Type names are case-sensitive ("Bool" is refused), but a bool value in any case, such as
    // "TRUE", is accepted.
    QTest::newRow("bool in capitals") << "bool" << "TRUE" << "Flag" << QVariant(true) << true;
    QTest::newRow("boolean") << "boolean" << "true" << "Flag" << QVariant(true) << true;
    QTest::newRow("Bool is no type") << "Bool" << "true" << "Flag" << QVariant(false) << false;
    QTest::newRow("int") << "int" << "42" << "Count" << QVariant(42) << true;
    // A value that is no number still counts as applied and sets 0.
    QTest::newRow("integer that is no number") << "integer" << "4x" << "Count" << QVariant(0) << true;
    QTest::newRow("dec") << "dec" << "2.5" << "Ratio" << QVariant(2.5) << true;
    QTest::newRow("decimal") << "decimal" << "-0.25" << "Ratio" << QVariant(-0.25) << true;
    QTest::newRow("double that is no number") << "double" << "x" << "Ratio" << QVariant(0.0) << true;
    // Decimals are clamped to plus or minus 1e6, and infinity or NaN becomes 0.
    QTest::newRow("huge decimal stops at the bound") << "dec" << "1e300" << "Ratio" << QVariant(1e6) << true;
    QTest::newRow("huge negative decimal") << "dec" << "-1e300" << "Ratio" << QVariant(-1e6) << true;
    QTest::newRow("infinite decimal is no number") << "dec" << "inf" << "Ratio" << QVariant(0.0) << true;
    QTest::newRow("nan decimal is no number") << "dec" << "nan" << "Ratio" << QVariant(0.0) << true;
    // Color is not declared by PropsRow; it is reached through the row's base class.
    QTest::newRow("color") << "color" << "FF000080" << "Color" << QVariant(QColor(255, 0, 0, 128)) << true;
    // The expected font comes from parseFont itself, so this row tests only that the font reaches
    // the property.
    QTest::newRow("font") << "font" << "Size=12px;Family=Arial" << "Font"
                          << QVariant(FlickListStyleItemFont::parseFont("Size=12px;Family=Arial")) << true;
    QTest::newRow("string") << "string" << "hello" << "Label" << QVariant("hello") << true;
    QTest::newRow("text") << "text" << "a b" << "Label" << QVariant("a b") << true;
    // Without a Type attribute the Property is not applied at all.
    QTest::newRow("no type") << "" << "x" << "Label" << QVariant("unset") << false;
    QTest::newRow("unknown type") << "float" << "1.5" << "Ratio" << QVariant(-1.0) << false;
}

void tst_FlickListStyle::propertyTypes()
{
    QFETCH(QString, type);
    QFETCH(QString, value);
    QFETCH(QString, property);
    QFETCH(QVariant, expected);
    QFETCH(bool, applied);

    // An empty type leaves the attribute out of the element entirely, rather than writing Type="".
    const QString typeAttribute = type.isEmpty() ? QString() : QStringLiteral(" Type=\"%1\"").arg(type);
    FlickListStyle style;
    style.load(writeStyle(QStringLiteral("<Property%1 Name=\"%2\" Value=\"%3\"/>").arg(typeAttribute, property, value)));
    PropsRow row;
    // Index 0 is an even row, so the non-alternate entries apply.
    style.apply(&row, 0);

    // The property is read by name through Qt's property system, so one test body covers every
    // type.
    QCOMPARE(row.property(property.toLatin1().constData()), expected);
    // styleSet runs once when a property was applied and not at all otherwise.
    QCOMPARE(row.styleSets, applied ? 1 : 0);
}

void tst_FlickListStyle::rowPaintsItsBackground_data()
{
    QTest::addColumn<bool>("withBackground");
    QTest::addColumn<bool>("withSelectedBackground");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QColor>("pixel");
    QTest::addColumn<bool>("pixmapDrawn");

    // Selected rows draw only the selected background; with none set they draw nothing, not the
    // normal one. Unselected rows never draw the selected one.
    const QColor none(Qt::transparent);
    QTest::newRow("no pixmaps") << false << false << false << none << false;
    QTest::newRow("background") << true << false << false << QColor(Qt::red) << true;
    QTest::newRow("selected without selected background") << true << false << true << none << false;
    QTest::newRow("selected background") << true << true << true << QColor(Qt::green) << true;
    QTest::newRow("unselected ignores the selected background") << false << true << false << none << false;
}

void tst_FlickListStyle::rowPaintsItsBackground()
{
    QFETCH(bool, withBackground);
    QFETCH(bool, withSelectedBackground);
    QFETCH(bool, selected);
    QFETCH(QColor, pixel);
    QFETCH(bool, pixmapDrawn);

    // Both pixmaps are declared before the row, so they outlive the pointers the row is given.
    QPixmap red(image(Qt::red));
    QPixmap green(image(Qt::green));
    PropsRow row;
    if (withBackground)
        row.setBg(&red);
    if (withSelectedBackground)
        row.setSelBg(&green);
    row.setSelected(selected);

    const QImage img = paint(&row);
    // (1, 1) lies inside the 10x10 pixmap drawn at the row's origin.
    QCOMPARE(img.pixelColor(1, 1).rgba(), pixel.rgba());
    QCOMPARE(row.pixmapDrawn, pixmapDrawn);
}

void tst_FlickListStyle::backgroundColourOnly()
{
    FlickListStyle style;
    // A style that has loaded nothing reports opaque white.
    QCOMPARE(style.backgroundColor(), QColor(255, 255, 255, 255));
    style.load(writeStyle(QStringLiteral("<Style BackgroundColor=\"000000\"/>")));
    QCOMPARE(style.backgroundColor(), QColor(0, 0, 0, 255));

    FlickList list;
    list.setStyle(&style);
    // setStyle passes the style's background colour to the list palette's Window role.
    QCOMPARE(list.palette().color(QPalette::Window), QColor(Qt::black));
    auto *row = new PropsRow;
    list.addItem(row, -1);
    // A style with only a background colour sets no properties, so the added row gets no styleSet
    // call.
    QCOMPARE(row->styleSets, 0);
    QCOMPARE(row->label, QStringLiteral("unset"));
}

void tst_FlickListStyle::evenAndOddRows()
{
    FlickListStyle style;
    // Non-alternate entries style the even rows and Alternate="true" entries the odd rows. Pos
    // "5,7" places the alternate pixmap's corner at x 5, y 7, and the single value "5" is checked
    // at (5, 5).
    style.load(writeStyle(QStringLiteral("<Property Type=\"color\" Name=\"Color\" Value=\"111111\"/>\n"
                                         "<Property Type=\"string\" Name=\"Label\" Value=\"even\"/>\n"
                                         "<Property Type=\"color\" Name=\"Color\" Value=\"222222\" Alternate=\"true\"/>\n"
                                         "<Background Image=\"%1\"/>\n"
                                         "<Background Image=\"%2\" Alternate=\"true\" Pos=\"5,7\"/>\n"
                                         "<Background Image=\"%3\" Selected=\"true\" Alternate=\"true\" Pos=\"5\"/>")
                              .arg(image(Qt::red), image(Qt::blue), image(Qt::green))));
    FlickList list;
    list.setStyle(&style);
    PropsRow *rows[3];
    // Rows are created on the heap and handed to the list in order, taking indices 0, 1 and 2.
    for (PropsRow *&row : rows) {
        row = new PropsRow;
        list.addItem(row, -1);
    }

    for (int i : {0, 2}) {
        QCOMPARE(rows[i]->color(), QColor(0x11, 0x11, 0x11));
        QCOMPARE(rows[i]->label, QStringLiteral("even"));
        QCOMPARE(rows[i]->styleSets, 1);
        QCOMPARE(paint(rows[i]).pixelColor(0, 0), QColor(Qt::red));
    }
    // The odd row takes only the alternate properties and background.
    QCOMPARE(rows[1]->color(), QColor(0x22, 0x22, 0x22));
    QCOMPARE(rows[1]->label, QStringLiteral("unset"));
    QCOMPARE(rows[1]->styleSets, 1);
    QImage img = paint(rows[1]);
    QCOMPARE(img.pixelColor(5, 7), QColor(Qt::blue));
    // (4, 6) lies just outside the pixmap placed at (5, 7), so it must stay transparent.
    QCOMPARE(img.pixelColor(4, 6).alpha(), 0);

    // Every row has the selected background (Selected wins over Alternate), at (5, 5).
    list.select(rows[1]);
    img = paint(rows[1]);
    QCOMPARE(img.pixelColor(5, 5), QColor(Qt::green));
    QCOMPARE(img.pixelColor(4, 4).alpha(), 0);
    list.select(rows[0]);
    QCOMPARE(paint(rows[0]).pixelColor(5, 5), QColor(Qt::green));
}

void tst_FlickListStyle::oddRowsWithoutAlternates()
{
    FlickListStyle style;
    // With no Alternate entries, odd rows fall back to the normal ones.
    style.load(writeStyle(QStringLiteral("<Property Type=\"string\" Name=\"Label\" Value=\"all\"/>")));
    PropsRow even;
    PropsRow odd;
    style.apply(&even, 0);
    style.apply(&odd, 1);
    QCOMPARE(even.label, QStringLiteral("all"));
    QCOMPARE(odd.label, QStringLiteral("all"));
}

void tst_FlickListStyle::rowKinds()
{
    FlickListStyle style;
    // ApplyToType limits an entry to rows whose type() matches: the Label reaches only kind 1, the
    // background only kind 2.
    style.load(writeStyle(QStringLiteral("<Property Type=\"string\" Name=\"Label\" Value=\"one\" ApplyToType=\"1\"/>\n"
                                         "<Background Image=\"%1\" ApplyToType=\"2\"/>")
                              .arg(image(Qt::red))));
    PropsRow plain(0);
    PropsRow one(1);
    PropsRow two(2);
    for (PropsRow *row : {&plain, &one, &two})
        style.apply(row, 0);

    QCOMPARE(plain.styleSets, 0);
    QCOMPARE(plain.label, QStringLiteral("unset"));
    QCOMPARE(one.styleSets, 1);
    QCOMPARE(one.label, QStringLiteral("one"));
    // Kind 2 received only a background, and styleSet still ran once.
    QCOMPARE(two.styleSets, 1);
    QCOMPARE(two.label, QStringLiteral("unset"));
    QCOMPARE(paint(&two).pixelColor(0, 0), QColor(Qt::red));

    // Objects that are not rows are left alone.
    QObject other;
    // The test passes as long as this call returns without touching the object.
    style.apply(&other, 0);
}

void tst_FlickListStyle::laterPropertyWins()
{
    FlickListStyle style;
    // A Property nested in a Group is read too, and the later one in document order overwrites the
    // earlier.
    style.load(writeStyle(QStringLiteral("<Property Type=\"string\" Name=\"Label\" Value=\"first\"/>\n"
                                         "<Group><Property Type=\"string\" Name=\"Label\" Value=\"second\"/></Group>")));
    PropsRow row;
    style.apply(&row, 0);
    QCOMPARE(row.label, QStringLiteral("second"));
}

void tst_FlickListStyle::backgroundWithoutImage_data()
{
    QTest::addColumn<QString>("background");
    // The Background lacks an Image, either with the attribute left out or with it empty.
    QTest::newRow("no Image") << "<Background Pos=\"1,1\"/>";
    QTest::newRow("empty Image") << "<Background Image=\"\"/>";
}

void tst_FlickListStyle::backgroundWithoutImage()
{
    QFETCH(QString, background);

    FlickListStyle style;
    // The same bad Background appears twice, once between the two properties and once after the
    // second.
    style.load(writeStyle(QStringLiteral("<Property Type=\"string\" Name=\"Label\" Value=\"before\"/>\n%1\n"
                                         "<Property Type=\"int\" Name=\"Count\" Value=\"5\"/>\n%1")
                              .arg(background)));

    const std::vector<MessageBoxes::Record> boxes = MessageBoxes::records();
    // One box only: reading stops at the first bad Background, so the second is never reached.
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(QString::fromStdString(boxes.at(0).title), QStringLiteral("Error"));
    QCOMPARE(QString::fromStdString(boxes.at(0).text), QStringLiteral("Must specify an image path for the background."));
    PropsRow row;
    style.apply(&row, 0);
    // The Property before the fault is kept, and the Count after it is never set.
    QCOMPARE(row.label, QStringLiteral("before"));
    QCOMPARE(row.count, -1);
}

void tst_FlickListStyle::loadingAgainKeepsEarlierBackgrounds()
{
    FlickListStyle style;
    style.load(writeStyle(QStringLiteral("<Background Image=\"%1\"/>").arg(image(Qt::red))));
    FlickList list;
    list.setStyle(&style);
    auto *first = new PropsRow;
    list.addItem(first, -1);
    // The unnamed second row takes index 1, so the row added after the reload lands at index 2.
    list.addItem(new PropsRow, -1);

    // A later file replaces the background; the row styled before keeps pointing at the
    // first one, which stays alive with the style.
    style.load(writeStyle(QStringLiteral("<Background Image=\"%1\"/>\n"
                                         "<Property Type=\"string\" Name=\"Label\" Value=\"later\"/>")
                              .arg(image(Qt::blue))));
    auto *third = new PropsRow;
    list.addItem(third, -1);

    QCOMPARE(paint(first).pixelColor(0, 0), QColor(Qt::red));
    // Rows are styled only when added, so the first row misses the later Label.
    QCOMPARE(first->label, QStringLiteral("unset"));
    QCOMPARE(paint(third).pixelColor(0, 0), QColor(Qt::blue));
    QCOMPARE(third->label, QStringLiteral("later"));
}

void tst_FlickListStyle::unreadableFiles()
{
    FlickListStyle style;
    // A missing file loads nothing and shows no box, as the empty records check at the end of this
    // test confirms.
    style.load(QStringLiteral("no-such-style.xml"));
    PropsRow row;
    style.apply(&row, 0);
    QCOMPARE(row.styleSets, 0);

    // A broken file keeps what was read before the fault.
    const QString path = writeStyle(QStringLiteral("<Property Type=\"string\" Name=\"Label\" Value=\"kept\"/>\n<Broken"));
    style.load(path);
    style.apply(&row, 0);
    QCOMPARE(row.label, QStringLiteral("kept"));

    // An image that cannot be read is an empty background, drawn as nothing.
    style.load(writeStyle(QStringLiteral("<Background Image=\"/no/such/image.png\"/>")));
    PropsRow other;
    style.apply(&other, 0);
    QCOMPARE(paint(&other).pixelColor(0, 0).alpha(), 0);
    // The row still draws its background pixmap, which holds nothing, so its pixels stay
    // transparent.
    QVERIFY(other.pixmapDrawn);
    QVERIFY(MessageBoxes::records().empty());
}

void tst_FlickListStyle::hostileStyleIsMalformed_data()
{
    QTest::addColumn<QByteArray>("document");
    // One data row per document that HostileXml builds for the ListStyle root, sized against the
    // style's MaxFileSize.
    for (const HostileXml::Document &d : HostileXml::documents("ListStyle", "a", int(FlickListStyle::MaxFileSize)))
        QTest::newRow(d.name) << d.bytes;
}

// A style file past the bounds of an outside document is a broken one: the style keeps
// what it had, and nothing is said to the person.
void tst_FlickListStyle::hostileStyleIsMalformed()
{
    QFETCH(QByteArray, document);
    FlickListStyle style;
    // A good style is loaded first so the check shows that the hostile load kept it.
    style.load(writeStyle(QStringLiteral("<Property Type=\"string\" Name=\"Label\" Value=\"kept\"/>")));
    const QString path = dir->filePath(QStringLiteral("hostile.xml"));
    QFile file(path);
    // The whole document must be written, or the row would test a shorter file.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(document) == document.size());
    file.close();
    style.load(QDir(QCoreApplication::applicationDirPath()).relativeFilePath(path));
    PropsRow row;
    style.apply(&row, 0);
    QCOMPARE(row.label, QStringLiteral("kept"));
    QVERIFY(MessageBoxes::records().empty());
}

void tst_FlickListStyle::filesThatCannotBeUsed_data()
{
    // Each row places something unusable at the style file or at the picture it names.
    QTest::addColumn<QString>("place");    // "style" or "background"
    QTest::addColumn<QString>("standing"); // what stands there
    for (const char *standing : {"pipe", "link to pipe", "large"})
        QTest::addRow("style file, %s", standing) << "style" << standing;
    for (const char *standing : {"pipe", "link to pipe", "large", "stated 20000x20000", "svg"})
        QTest::addRow("background, %s", standing) << "background" << standing;
}

// A style file, and a picture it names, are read as the engine's files are: a pipe (or a
// link to one) held the list until somebody wrote to it, a file of any size was read
// whole, and a picture was decoded whatever size it stated, an SVG with the files it
// names. What cannot be used is left out: a style file reads as a missing one, a
// background as an empty one, the rest of the style stays.
void tst_FlickListStyle::filesThatCannotBeUsed()
{
    QFETCH(QString, place);
    QFETCH(QString, standing);
    // The target is style.xml for the style cases and picture.png for the background cases.
    const QString target = dir->filePath(place == QLatin1String("style") ? QStringLiteral("style.xml")
                                                                       : QStringLiteral("picture.png"));
    const QString fifo = dir->filePath(QStringLiteral("fifo"));
    // The body always names picture.png as the background, so a style case that did load would
    // also reach the picture.
    const QByteArray body = "<Property Type=\"string\" Name=\"Label\" Value=\"kept\"/>\n<Background Image=\""
        + QFile::encodeName(dir->filePath(QStringLiteral("picture.png"))) + "\"/>";
    const QByteArray style = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListStyle>\n" + body + "\n</ListStyle>\n";
    std::unique_ptr<FifoTrap> trap;
    QFile out(target);
    if (standing.contains(QLatin1String("pipe"))) {
        const bool linked = standing == QLatin1String("link to pipe");
        // For "link to pipe" the pipe is made at a separate path and the target becomes a symbolic
        // link to it.
        trap = std::make_unique<FifoTrap>(linked ? fifo : target);
        QVERIFY(trap->isMade());
        if (linked)
            QVERIFY(QFile::link(fifo, target));
    } else if (standing == QLatin1String("large")) {
        // Well-formed, or a whole picture, with blanks (sparse) after it past the bound.
        QVERIFY(out.open(QIODevice::WriteOnly));
        if (place == QLatin1String("style")) {
            out.write(style);
            // resize grows the file to one byte past MaxFileSize after the well-formed content.
            QVERIFY(out.resize(FlickListStyle::MaxFileSize + 1));
        } else {
            QImage red(10, 10, QImage::Format_ARGB32);
            red.fill(Qt::red);
            QVERIFY(red.save(&out, "PNG"));
            // 16 * 1024 * 1024 + 1 is 16777217 bytes, one past 16 MiB, after a complete 10x10 PNG.
            QVERIFY(out.resize(16 * 1024 * 1024 + 1));
        }
        out.close();
    } else if (standing == QLatin1String("svg")) {
        // A picture of the folder, named by an SVG.
        image(Qt::red);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" "
                  "height=\"20\"><image width=\"40\" height=\"20\" xlink:href=\""
                  + QFile::encodeName(dir->filePath(QStringLiteral("ff0000.png"))) + "\"/></svg>");
        out.close();
    } else {
        // The picture comes from PICTURE_CORPUS; its file states a size of 20000x20000.
        QVERIFY(QFile::copy(QStringLiteral(PICTURE_CORPUS "/stated-20000x20000.png"), target));
    }
    // For background cases the style file itself is ordinary and names the unusable picture.
    if (place == QLatin1String("background")) {
        QFile file(dir->filePath(QStringLiteral("style.xml")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(style);
    }

    // Despite the name, this is a FlickListStyle, not a FlickList.
    FlickListStyle list;
    list.load(QDir(QCoreApplication::applicationDirPath()).relativeFilePath(dir->filePath(QStringLiteral("style.xml"))));
    PropsRow row;
    list.apply(&row, 0);
    if (place == QLatin1String("style")) {
        // An unusable style file applies nothing, as a missing one does.
        QCOMPARE(row.styleSets, 0);
    } else {
        QCOMPARE(row.label, QStringLiteral("kept"));
        // The background is empty, but the Label before it is kept.
        QCOMPARE(paint(&row).pixelColor(0, 0).alpha(), 0);
    }
    if (trap)
        QVERIFY(!trap->sprung());
}

void tst_FlickListStyle::shippedStyles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<float>("rowHeight");
    QTest::addColumn<int>("fontPixels");

    // Both shipped styles are checked for row height and font pixels; the VGA variant doubles
    // each, 60 and 30.
    QTest::newRow("item selection list") << "item_select_list.xml" << 30.0f << 15;
    QTest::newRow("item selection list, VGA") << "item_select_list.vga.xml" << 60.0f << 30;
}

void tst_FlickListStyle::shippedStyles()
{
    QFETCH(QString, file);
    QFETCH(float, rowHeight);
    QFETCH(int, fontPixels);

    // KESTROX_STYLES_DIR names the folder of style files that ship with the program.
    const QString path = QStringLiteral(KESTROX_STYLES_DIR "/") + file;
    QVERIFY(QFile::exists(path));
    FlickListStyle style;
    style.load(QDir(QCoreApplication::applicationDirPath()).relativeFilePath(path));

    FlickList list;
    list.setStyle(&style);
    FLItem *rows[3];
    for (FLItem *&row : rows) {
        row = new FLItem(QStringLiteral("x"));
        // Rows start smaller so that the style's height has to move the later rows.
        row->setHeight(10);
        list.addItem(row, -1);
    }
    QCOMPARE(list.palette().color(QPalette::Window), QColor(Qt::white));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rows[i]->height(), rowHeight);
        // Rows are stacked from y 50, so in the VGA style row 2 sits at 50 + 2 * 60 = 170.
        QCOMPARE(rows[i]->y(), qreal(50 + i * rowHeight));
        QCOMPARE(rows[i]->getFont().pixelSize(), fontPixels);
        QVERIFY(rows[i]->getFont().bold());
    }
    QCOMPARE(rows[0]->getNonSelectedColorFill(), QColor(Qt::white));
    // Only the odd row gets a non-white fill, so the shipped styles alternate row colours.
    QVERIFY(rows[1]->getNonSelectedColorFill() != QColor(Qt::white));
    QCOMPARE(rows[2]->getNonSelectedColorFill(), QColor(Qt::white));
}

// A row height from a style (or set on the row) becomes whole pixels when the row paints;
// huge, infinite and negative heights must stay numbers that fit (under
// UndefinedBehaviorSanitizer a float beyond int overflowed there).
void tst_FlickListStyle::rowHeightsStayWholePixels_data()
{
    // The same text sets both the row Height and the font's pixel size. 1e300 and 3.5e38 (beyond
    // float's largest, about 3.4e38) end at 1e6. Infinity and -40 end at 0, and 25.5 is kept.
    QTest::addColumn<QString>("value");
    QTest::addColumn<float>("rowHeight");

    QTest::newRow("huge") << "1e300" << 1e6f;
    QTest::newRow("beyond float") << "3.5e38" << 1e6f;
    QTest::newRow("infinite") << "inf" << 0.0f;
    QTest::newRow("negative") << "-40" << 0.0f;
    QTest::newRow("ordinary") << "25.5" << 25.5f;
}

void tst_FlickListStyle::rowHeightsStayWholePixels()
{
    QFETCH(QString, value);
    QFETCH(float, rowHeight);

    FlickListStyle style;
    style.load(writeStyle(QStringLiteral("<Property Type=\"dec\" Name=\"Height\" Value=\"%1\"/>"
                                         "<Property Type=\"font\" Name=\"Font\" Value=\"Size=%1px\"/>")
                              .arg(value)));
    FlickList list;
    list.resize(240, 200);
    list.setStyle(&style);
    auto *row = new FLItem(QStringLiteral("x"));
    list.addItem(row, -1);
    QCOMPARE(row->height(), rowHeight);
    QImage image(240, 200, QImage::Format_ARGB32);
    QPainter painter(&image);
    // paintItem is called directly with no option or widget, so the stored height and font size
    // are turned into whole pixels on this path.
    row->paintItem(&painter, nullptr, nullptr, false);
    painter.end();
    // Setting a height directly is clamped to the same bound as one from a style.
    row->setHeight(std::numeric_limits<float>::max());
    QCOMPARE(row->height(), 1e6f);
}

// QTEST_MAIN creates the application object that applicationDirPath relies on before the tests
// run.
QTEST_MAIN(tst_FlickListStyle)
#include "tst_FlickListStyle.moc"
