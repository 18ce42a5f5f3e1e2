/*
 * Qt Test cases that check three things about drawable objects. First, the object factory builds
 * the right drawable kind for each element name. Second, deleting a drawable owner leaves a child
 * object's graphics item in the scene. Third, a sample widget file renders the expected pixels.
 * Every test function, and every data row, runs against a fresh ObjectFixture that init sets up
 * and cleanup tears down. The rendering test loads an XML file from the source tree, looks up its
 * objects by dotted path, and inspects images returned by renderScene.
 */
#include "DrawableFixture.h"
#include "KSAnimation.h"
#include "KSImage.h"
#include "KSShape.h"
#include "KSText.h"

#include <QtTest>

class tst_DrawableKinds : public QObject
{
    Q_OBJECT

private slots:
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    void factoryMakesKinds_data();
    void factoryMakesKinds();
    void childItemsOutliveTheirParent_data();
    void childItemsOutliveTheirParent();
    void sampleWidgetRenders();

private:
    ObjectFixture fx;
};

void tst_DrawableKinds::factoryMakesKinds_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("className");

    QTest::newRow("Image") << "Image" << "KSImage";
    QTest::newRow("Text") << "Text" << "KSText";
    QTest::newRow("Shape") << "Shape" << "KSShape";
    QTest::newRow("Animation") << "Animation" << "KSAnimation";
    // An empty class name marks a row where the factory must return null; the lowercase "image"
    // matches no kind.
    QTest::newRow("names are case-sensitive") << "image" << "";
}

void tst_DrawableKinds::factoryMakesKinds()
{
    QFETCH(QString, element);
    QFETCH(QString, className);

    // The unique_ptr deletes the created object at the end of each row, even when a later QVERIFY
    // or QCOMPARE returns early.
    std::unique_ptr<KSObject> object(KSObjectFactory::Create(element, fx.engine.get()));
    if (className.isEmpty()) {
        QVERIFY(!object);
        return;
    }
    QVERIFY(object);
    // Compares the runtime class name reported by the object's meta-object, not the element name
    // passed in.
    QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);
    QCOMPARE(object->getEngine(), fx.engine.get());
}

// A kind deletes its own item; the items of child objects hang below it and must survive.
void tst_DrawableKinds::childItemsOutliveTheirParent_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QStringList>("attributes"); // name, value, name, value...

    QTest::newRow("Image") << "Image" << QStringList{"Image", "pic.png"};
    QTest::newRow("Text") << "Text" << QStringList{"Text", "parent"};
    QTest::newRow("Shape") << "Shape" << QStringList{"Values", "0;0;20;20"};
    QTest::newRow("Animation") << "Animation" << QStringList{"Image", "pic.png", "FrameSize", "10;10"};
}

void tst_DrawableKinds::childItemsOutliveTheirParent()
{
    QFETCH(QString, element);
    QFETCH(QStringList, attributes);

    // Writes a 20x20 red picture into the fixture so the Image and Animation rows have a file to
    // load.
    writePicture(fx, QStringLiteral("pic.png"), QSize(20, 20), Qt::red);
    OutsideXmlAttributes xml;
    // Walks the list in name/value pairs; the Animation row's four entries give two attributes,
    // Image=pic.png and FrameSize=10;10. A trailing unpaired entry would be skipped by the i + 1
    // check.
    for (int i = 0; i + 1 < attributes.size(); i += 2)
        xml.append(attributes.at(i), attributes.at(i + 1));
    // A raw pointer, because the test deletes the owner itself further down to observe what
    // happens to the child's item.
    KSObject *owner = KSObjectFactory::Create(element, fx.engine.get());
    QVERIFY(owner);
    owner->BeginLoadFromXML(xml);
    QVERIFY(owner->GetItem());

    TestBox child(fx.engine.get());
    // The parent is set before loading so that the child's item is created under the owner's item,
    // as the next check confirms.
    child.parent = owner;
    child.BeginLoadFromXML(OutsideXmlAttributes());
    QCOMPARE(child.rectItem->parentItem(), owner->GetItem());

    delete owner;
    // After the owner goes, the child's item is detached but still belongs to the engine's scene.
    QCOMPARE(child.rectItem->parentItem(), nullptr);
    QCOMPARE(child.rectItem->scene(), &fx.engine->scene);
    // Clears the pointer to the deleted owner before the child is destroyed at the end of the
    // scope.
    child.parent = nullptr;
    // The child's own destructor deletes its item once; nothing is deleted twice.
}

void tst_DrawableKinds::sampleWidgetRenders()
{
    QString appDir = QStringLiteral(KESTROX_SOURCE_DIR "/appdir/");
    // Points the engine at the source tree's appdir so the relative path below resolves; objects
    // loaded with id "s" are found as "s.card.…".
    RenderEngine::setAppPath(appDir);
    KSObject *root = fx.engine->Load(QStringLiteral("objects/samples/drawables.xml"), QStringLiteral("s"));
    QVERIFY(root);
    auto *icon = qobject_cast<KSImage *>(fx.find(QStringLiteral("s.card.icon")));
    auto *title = qobject_cast<KSText *>(fx.find(QStringLiteral("s.card.title")));
    auto *background = qobject_cast<KSShape *>(fx.find(QStringLiteral("s.card.background")));
    auto *spinner = qobject_cast<KSAnimation *>(fx.find(QStringLiteral("s.card.spinner")));
    QVERIFY(icon && title && background && spinner);
    QVERIFY(qobject_cast<KSShape *>(fx.find(QStringLiteral("s.card.arrow"))));
    QCOMPARE(icon->width(), 32);
    QCOMPARE(spinner->frames(), 8);
    QVERIFY(spinner->isPlaying());

    // Stops the animation and pins frame 0 so the first render is reproducible.
    spinner->stop();
    spinner->gotoFrame(0);
    const QImage first = renderScene(fx);
    // The card's gradient background: dark at the top, lighter at the bottom.
    const QColor top = first.pixelColor(120, 24);
    const QColor bottom = first.pixelColor(120, 96);
    QVERIFY2(top.lightness() < bottom.lightness(), qPrintable(top.name() + QLatin1Char(' ') + bottom.name()));
    QVERIFY(top.blue() > top.red());
    // Outside the card nothing is drawn.
    QCOMPARE(first.pixelColor(10, 10), QColor(Qt::white));
    QCOMPARE(first.pixelColor(230, 130), QColor(Qt::white));
    // The icon's middle is its sun colour, drawn over the background.
    QCOMPARE(first.pixelColor(20 + 12 + 16, 20 + 12 + 16), QColor(245, 176, 65));
    // The white title stands out on the dark background somewhere inside its box.
    const QRect titleBox(20 + 56, 20 + 12, title->width(), title->height());
    // Scans the title box row by row and stops at the first near-white pixel, meaning one with
    // every channel above 220.
    bool whiteText = false;
    for (int y = titleBox.top(); y <= titleBox.bottom() && !whiteText; ++y) {
        for (int x = titleBox.left(); x <= titleBox.right() && !whiteText; ++x) {
            const QColor c = first.pixelColor(x, y);
            whiteText = c.red() > 220 && c.green() > 220 && c.blue() > 220;
        }
    }
    QVERIFY(whiteText);
    // Another frame of the animation draws differently in the spinner's box.
    spinner->gotoFrame(3);
    const QImage later = renderScene(fx);
    // The spinner's box is at the card origin (20, 20) offset by (164, 12), and is 24 pixels
    // square.
    const QRect spinnerBox(20 + 164, 20 + 12, 24, 24);
    QVERIFY(first.copy(spinnerBox) != later.copy(spinnerBox));
    // The left 180 columns end before the spinner box starts at x = 184, so everything there must
    // be unchanged between the two frames.
    QCOMPARE(first.copy(0, 0, 180, 320), later.copy(0, 0, 180, 320));
}

QTEST_MAIN(tst_DrawableKinds)
#include "tst_DrawableKinds.moc"
