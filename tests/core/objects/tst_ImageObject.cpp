#include "DrawableFixture.h"
#include "FifoTrap.h"
#include "FileOpens.h"
#include "KSGraphicsPixmapItem.h"
#include "KSImage.h"
#include "MessageBoxes.h"
#include "ProcessorClock.h"
#include "ResourceManager.h"
#include "WarningLog.h"

#include <QtTest>

#include <memory>

#include <malloc.h>

namespace {

// The bytes the process holds on its heap, large blocks (pictures' pixels) included.
qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

} // namespace

class tst_ImageObject : public QObject
{
    Q_OBJECT

private slots:
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    void sharedPictureCountedAndReleased();
    void setImageSameNameTakesNoReference();
    void setImageEmptyClearsThenReloads();
    void setImageOtherCaseReloadsFile();
    void clip_data();
    void clip();
    void transparentPixelsTakeTaps();
    void missingOrNoPicture_data();
    void missingOrNoPicture();
    void plainImageFile();
    void plainImageFileWithParent();
    void picturesAPackageBrings_data();
    void picturesAPackageBrings();
    void picturesLetGoAreFreedAndDrawnAgain();
    void picturesShownAreNotDecodedEveryFrame();
    void picturesGotButNotDrawnStayWithinTheBound();
    void aPictureNoLongerShownIsNotKept_data();
    void aPictureNoLongerShownIsNotKept();
    void aPictureWhoseFileWentComesBack_data();
    void aPictureWhoseFileWentComesBack();
    void aPictureKeepsItsPixelsAtHandWhenItsFileWent();

private:
    bool held(QString name) { return fx.engine->getResourceManager()->HasImage(name); }
    void remove(KSObject *object)
    {
        fx.engine->Remove(object, false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    KSImage *image(const QString &path) { return qobject_cast<KSImage *>(fx.find(path)); }

    ObjectFixture fx;
};

void tst_ImageObject::sharedPictureCountedAndReleased()
{
    writePicture(fx, QStringLiteral("pic.png"), QSize(20, 20), Qt::red);
    KSObject *root = fx.load(QStringLiteral("w.xml"),
                             QStringLiteral("<Root><Image Id=\"a\" Image=\"Pic.png\"/>"
                                            "<Image Id=\"b\" X=\"30\" Image=\"pic.png\"/></Root>"),
                             QStringLiteral("w"));
    QVERIFY(root);
    KSImage *a = image(QStringLiteral("w.a"));
    KSImage *b = image(QStringLiteral("w.b"));
    QVERIFY(a && b);
    QVERIFY(a->pixmap);
    QCOMPARE(a->pixmap, b->pixmap); // one cache entry for both letter cases
    QCOMPARE(a->imageName, QStringLiteral("Pic.png"));
    QCOMPARE(a->width(), 20);

    remove(a);
    QVERIFY(held(QStringLiteral("pic.png")));
    const QImage shown = renderScene(fx);
    QCOMPARE(shown.pixelColor(5, 5), QColor(Qt::white));
    QCOMPARE(shown.pixelColor(35, 5), QColor(Qt::red));

    remove(b);
    QVERIFY(!held(QStringLiteral("pic.png")));
}

void tst_ImageObject::setImageSameNameTakesNoReference()
{
    writePicture(fx, QStringLiteral("pic.png"), QSize(20, 20), Qt::red);
    fx.load(QStringLiteral("w.xml"), QStringLiteral("<Root><Image Id=\"a\" Image=\"pic.png\"/></Root>"),
            QStringLiteral("w"));
    KSImage *a = image(QStringLiteral("w.a"));
    QVERIFY(a);
    QPixmap *before = a->pixmap;
    fx.eval(QStringLiteral("w.a.setImage('pic.png')"));
    QCOMPARE(a->pixmap, before);
    remove(a);
    QVERIFY(!held(QStringLiteral("pic.png")));
}

void tst_ImageObject::setImageEmptyClearsThenReloads()
{
    writePicture(fx, QStringLiteral("pic.png"), QSize(20, 20), Qt::red);
    fx.load(QStringLiteral("w.xml"), QStringLiteral("<Root><Image Id=\"a\" Image=\"pic.png\"/></Root>"),
            QStringLiteral("w"));
    KSImage *a = image(QStringLiteral("w.a"));
    QVERIFY(a);

    a->setImage(QString());
    QVERIFY(!held(QStringLiteral("pic.png")));
    QCOMPARE(a->width(), 0);
    QVERIFY(a->imageName.isEmpty());
    QVERIFY(!painted(renderScene(fx), 5, 5));

    a->setImage(QStringLiteral("pic.png"));
    QVERIFY(held(QStringLiteral("pic.png")));
    QCOMPARE(a->width(), 20);
    QCOMPARE(renderScene(fx).pixelColor(5, 5), QColor(Qt::red));
}

void tst_ImageObject::setImageOtherCaseReloadsFile()
{
    writePicture(fx, QStringLiteral("pic.png"), QSize(20, 20), Qt::red);
    fx.load(QStringLiteral("w.xml"), QStringLiteral("<Root><Image Id=\"a\" Image=\"pic.png\"/></Root>"),
            QStringLiteral("w"));
    KSImage *a = image(QStringLiteral("w.a"));
    QVERIFY(a);
    // The file changes on disk; the same name in other letter case gives the old entry
    // back first, so the picture is read again.
    writePicture(fx, QStringLiteral("pic.png"), QSize(30, 10), Qt::blue);
    a->setImage(QStringLiteral("PIC.png"));
    QCOMPARE(a->width(), 30);
    QCOMPARE(a->height(), 10);
    QCOMPARE(a->imageName, QStringLiteral("PIC.png"));
    remove(a);
    QVERIFY(!held(QStringLiteral("pic.png")));
}

void tst_ImageObject::clip_data()
{
    QTest::addColumn<QString>("clipAttribute");
    QTest::addColumn<bool>("clipsChildren");
    QTest::addColumn<bool>("childCut");

    QTest::newRow("Clip true") << "Clip=\"true\"" << true << true;
    QTest::newRow("Clip false still clips the size") << "Clip=\"false\"" << true << false;
    QTest::newRow("no Clip") << "" << false << false;
}

void tst_ImageObject::clip()
{
    QFETCH(QString, clipAttribute);
    QFETCH(bool, clipsChildren);
    QFETCH(bool, childCut);

    writePicture(fx, QStringLiteral("red.png"), QSize(20, 20), Qt::red);
    writePicture(fx, QStringLiteral("wide.png"), QSize(40, 10), Qt::blue);
    fx.load(QStringLiteral("w.xml"),
            QStringLiteral("<Root><Image Id=\"a\" X=\"10\" Y=\"10\" Image=\"red.png\" %1>"
                           "<Image Id=\"c\" Image=\"wide.png\"/></Image></Root>")
                .arg(clipAttribute),
            QStringLiteral("w"));
    KSImage *a = image(QStringLiteral("w.a"));
    QVERIFY(a);
    QCOMPARE(a->clipsChildren, clipsChildren);
    QCOMPARE(a->cwidth(), clipsChildren ? 20 : 40);
    const QImage shown = renderScene(fx);
    QCOMPARE(shown.pixelColor(15, 15), QColor(Qt::blue));
    QCOMPARE(shown.pixelColor(45, 15), childCut ? QColor(Qt::white) : QColor(Qt::blue));
}

void tst_ImageObject::transparentPixelsTakeTaps()
{
    writePicture(fx, QStringLiteral("clear.png"), QSize(20, 20), Qt::transparent);
    fx.load(QStringLiteral("w.xml"),
            QStringLiteral("<Root><Image Id=\"a\" X=\"10\" Y=\"10\" Image=\"clear.png\"/></Root>"),
            QStringLiteral("w"));
    KSImage *a = image(QStringLiteral("w.a"));
    QVERIFY(a && a->GetItem());
    QCOMPARE(fx.engine->scene.itemAt(QPointF(20, 20), QTransform()), a->GetItem());
    QCOMPARE(KSGraphicEventObjectBase::fromItem(a->GetItem())->object, a);
}

void tst_ImageObject::missingOrNoPicture_data()
{
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("cacheName");

    QTest::newRow("missing file") << "Image=\"Missing.png\"" << "missing.png";
    QTest::newRow("empty name") << "Image=\"\"" << "";
    QTest::newRow("no Image attribute") << "" << "";
}

void tst_ImageObject::missingOrNoPicture()
{
    QFETCH(QString, attribute);
    QFETCH(QString, cacheName);

    fx.load(QStringLiteral("w.xml"), QStringLiteral("<Root><Image Id=\"a\" %1/></Root>").arg(attribute),
            QStringLiteral("w"));
    KSImage *a = image(QStringLiteral("w.a"));
    QVERIFY(a);
    QVERIFY(a->GetItem());
    QCOMPARE(a->width(), 0);
    QCOMPARE(a->height(), 0);
    if (!cacheName.isEmpty())
        QVERIFY(held(cacheName)); // a failed picture is counted like any other
    remove(a);
    if (!cacheName.isEmpty())
        QVERIFY(!held(cacheName));
}

void tst_ImageObject::plainImageFile()
{
    writePicture(fx, QStringLiteral("Plain.png"), QSize(20, 20), Qt::red);
    const QString key = (fx.dir.path() + QStringLiteral("/Plain.png")).toLower();
    for (int round = 0; round < 2; ++round) {
        KSObject *loaded = fx.engine->Load(QStringLiteral("Plain.png"), QStringLiteral("p"));
        auto *plain = qobject_cast<KSImage *>(loaded);
        QVERIFY(plain);
        QCOMPARE(plain->id, QStringLiteral("p"));
        QVERIFY(plain->path.isEmpty());
        QVERIFY(!plain->scriptObject.isValid());
        QCOMPARE(plain->root.data(), plain);
        QCOMPARE(plain->main, plain);
        QCOMPARE(plain->imageName, key);
        QCOMPARE(plain->width(), 20);
        QVERIFY(held(key));
        QCOMPARE(renderScene(fx).pixelColor(5, 5), QColor(Qt::red));
        // Unloading gives the reference back, so the same file loads again as new.
        remove(plain);
        QVERIFY(!held(key));
    }
}

void tst_ImageObject::plainImageFileWithParent()
{
    writePicture(fx, QStringLiteral("pic.png"), QSize(20, 20), Qt::red);
    KSObject *root = fx.load(QStringLiteral("w.xml"),
                             QStringLiteral("<Root><Group Id=\"g\" X=\"50\" Y=\"50\"/></Root>"), QStringLiteral("w"));
    KSObject *group = fx.find(QStringLiteral("w.g"));
    QVERIFY(root && group);
    auto *plain = qobject_cast<KSImage *>(fx.engine->Load(QStringLiteral("pic.png"), group, QStringLiteral("q")));
    QVERIFY(plain);
    QCOMPARE(plain->parent, group);
    QCOMPARE(plain->root.data(), root);
    QCOMPARE(plain->main, root);
    QVERIFY(!group->children.contains(plain));
    QVERIFY(!plain->GetItem()->parentItem()); // stays at the top level of the scene
    QCOMPARE(renderScene(fx).pixelColor(5, 5), QColor(Qt::red));
    remove(plain);
    QVERIFY(!held((fx.dir.path() + QStringLiteral("/pic.png")).toLower()));
}

void tst_ImageObject::picturesAPackageBrings_data()
{
    QTest::addColumn<QString>("picture"); // a file of the pictures' fuzz corpus, or what the test makes
    QTest::addColumn<QSize>("size");      // the picture's size; empty when it is left out

    // The formats the engine's pictures come in.
    QTest::newRow("PNG") << "alpha-96x72.png" << QSize(96, 72);
    QTest::newRow("JPEG") << "photo-96x72.jpg" << QSize(96, 72);
    QTest::newRow("BMP") << "tiny.bmp" << QSize(20, 10);
    QTest::newRow("GIF of 1,000 frames: its first") << "gif-1000-frames.gif" << QSize(16, 16);
    // No file to read.
    QTest::newRow("a FIFO") << "fifo" << QSize();
    QTest::newRow("a link to a FIFO") << "link to fifo" << QSize();
    QTest::newRow("past 16 MB") << "large" << QSize();
    // Pictures whose pixels would take gigabytes, whatever their container says.
    QTest::newRow("PNG stating 20000x20000") << "stated-20000x20000.png" << QSize();
    QTest::newRow("ICO of 16x16 holding a 20000x20000 PNG") << "ico-16x16-holding-20000x20000-png.ico" << QSize();
    QTest::newRow("ICO bitmap stating 20000x20000") << "ico-bitmap-stating-20000x20000.ico" << QSize();
    QTest::newRow("GIF of 35 bytes stating 4000x65535") << "gif-35-bytes-4000x65535.gif" << QSize();
    QTest::newRow("GIF screen of 10x65290") << "gif-screen-10x65290.gif" << QSize();
    QTest::newRow("JPEG hiding a frame of 12000x12000") << "jpeg-hidden-frame-grey-12000x12000.jpg" << QSize();
    // An SVG can name other files: it is no picture of a package.
    QTest::newRow("SVG naming a picture of the folder") << "svg naming a picture" << QSize();
    QTest::newRow("SVG naming a FIFO") << "svg naming a fifo" << QSize();
}

// A widget's picture is decoded only from a regular file (a FIFO, or a link to one, held
// the engine in its first frame), within the pixel bounds of every picture the engine
// decodes (a small file stating a huge picture took seconds and gigabytes), and never from
// an SVG, which read the files it names. A picture left out is an empty image; the widget
// loads, its other pictures with it.
void tst_ImageObject::picturesAPackageBrings()
{
    QFETCH(QString, picture);
    QFETCH(QSize, size);

    const QString folder = fx.dir.path() + QLatin1Char('/');
    const QString path = folder + QStringLiteral("picture");
    writePicture(fx, QStringLiteral("good.png"), QSize(20, 20), Qt::red);
    QFile::remove(path); // the folder is the whole test's
    QFile::remove(folder + QStringLiteral("fifo"));
    std::unique_ptr<FifoTrap> trap;
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                           "width=\"48\" height=\"48\"><image width=\"48\" height=\"48\" xlink:href=\"";
    if (picture == QLatin1String("fifo") || picture == QLatin1String("link to fifo")) {
        const bool linked = picture == QLatin1String("link to fifo");
        trap = std::make_unique<FifoTrap>(linked ? folder + QStringLiteral("fifo") : path);
        QVERIFY(trap->isMade());
        if (linked)
            QVERIFY(QFile::link(folder + QStringLiteral("fifo"), path));
    } else if (picture == QLatin1String("large")) {
        // A PNG of 20x20, then zeros (sparse) past the bound.
        QVERIFY(QFile::copy(folder + QStringLiteral("good.png"), path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(16 * 1024 * 1024 + 1));
    } else if (picture == QLatin1String("svg naming a picture")) {
        fx.write(QStringLiteral("picture"), QString::fromUtf8(svg + QFile::encodeName(folder) + "good.png\"/></svg>"));
    } else if (picture == QLatin1String("svg naming a fifo")) {
        trap = std::make_unique<FifoTrap>(folder + QStringLiteral("fifo"));
        QVERIFY(trap->isMade());
        fx.write(QStringLiteral("picture"), QString::fromUtf8(svg + QFile::encodeName(folder) + "fifo\"/></svg>"));
    } else {
        QVERIFY(QFile::copy(QStringLiteral(PICTURE_CORPUS "/") + picture, path));
    }

    ProcessorClock timer;
    fx.load(QStringLiteral("w.xml"),
            QStringLiteral("<Root><Image Id=\"a\" Image=\"picture\"/><Image Id=\"b\" X=\"100\" Image=\"good.png\"/></Root>"),
            QStringLiteral("w"));
    // It hung for good, or took over 30 s, before; it takes milliseconds.
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    KSImage *a = image(QStringLiteral("w.a"));
    KSImage *b = image(QStringLiteral("w.b"));
    QVERIFY(a && b);
    QCOMPARE(QSize(a->width(), a->height()), size.isEmpty() ? QSize(0, 0) : size);
    QCOMPARE(QSize(b->width(), b->height()), QSize(20, 20));
    QCOMPARE(renderScene(fx).pixelColor(105, 5), QColor(Qt::red));
    if (trap)
        QVERIFY(!trap->sprung());
}

// Draws the whole scene, `scale` device pixels to a pixel of the scene from its top left
// corner, onto white, as one frame: the event loop turns after it.
QImage drawFrame(ObjectFixture &fx, const QSize &size, qreal scale)
{
    QImage frame(size, QImage::Format_ARGB32);
    frame.fill(Qt::white);
    QPainter painter(&frame);
    fx.engine->scene.render(&painter, QRectF(QPointF(), QSizeF(size)),
                            QRectF(0, 0, size.width() / scale, size.height() / scale));
    painter.end();
    QCoreApplication::processEvents();
    return frame;
}

// The image cache's bound holds what the process really keeps: the scene's items and a
// frame animation draw the cache's pictures from the cache and keep no copy of their
// pixels (60 pictures of 1 MB held 60 MB over an 8 MB bound, and the animation drew
// nothing once its picture was let go). The widget's load, which gets every picture before
// any is drawn, holds the bound too (it held all 60 until the first frame). Pictures drawn
// smaller than they are are held no larger than they are drawn while the bound needs it;
// those not drawn lately are let go (said once in a warning) and loaded again, no larger
// than drawn, when they are drawn: every picture shows, in one frame too.
void tst_ImageObject::picturesLetGoAreFreedAndDrawnAgain()
{
    const int count = 60;
    const qint64 bound = 8 * 1024 * 1024;
    ResourceManager *cache = fx.engine->getResourceManager();
    cache->setMaxImageBytes(bound);
    // The animation's picture comes first, so the pictures after it have let it go.
    writeCells(fx, QStringLiteral("frames.png"), QSize(100, 100), 2, 1, {Qt::black, Qt::blue});
    QString objects = QStringLiteral("<Animation Id=\"a\" Y=\"3072\" Image=\"frames.png\" FrameSize=\"100;100\" "
                                     "Frames=\"2\"/>");
    for (int i = 0; i < count; ++i) {
        writePicture(fx, QStringLiteral("p%1.png").arg(i), QSize(512, 512), QColor::fromHsv(i * 6, 255, 255));
        objects += QStringLiteral("<Image Id=\"i%1\" X=\"%2\" Y=\"%3\" Image=\"p%1.png\"/>")
                       .arg(i)
                       .arg((i % 10) * 512)
                       .arg((i / 10) * 512);
    }
    // The whole scene, 5120 x 3172, drawn at a tenth of its size.
    const QSize small(512, 318);
    QImage frame;
    const auto shows = [&](int i) {
        return near(frame.pixelColor((i % 10) * 51 + 25, (i / 10) * 51 + 25), QColor::fromHsv(i * 6, 255, 255));
    };
    const auto held = [before = heapInUse()] { return heapInUse() - before; };
    frame = drawFrame(fx, small, 0.1);
    MessageBoxes::clearRecords();
    WarningLog warnings;
    QVERIFY(fx.load(QStringLiteral("w.xml"), QStringLiteral("<Root>%1</Root>").arg(objects), QStringLiteral("w")));
    QVERIFY2(held() <= bound + bound / 2,
             qPrintable(QStringLiteral("%1 MB held after the load").arg(held() / 1048576.0)));
    const auto allShown = [&](const QString &when) {
        frame = drawFrame(fx, small, 0.1);
        for (int i = 0; i < count; ++i) {
            if (!shows(i)) {
                qWarning("picture %d %s", i, qPrintable(when));
                return false;
            }
        }
        if (!near(frame.pixelColor(5, 312), Qt::black)) { // the animation's first frame
            qWarning("the animation %s", qPrintable(when));
            return false;
        }
        return true;
    };
    for (int pass = 0; pass < 2; ++pass) {
        QVERIFY(allShown(QStringLiteral("in pass %1").arg(pass)));
        QVERIFY2(held() <= bound + bound / 2, qPrintable(QStringLiteral("%1 MB held").arg(held() / 1048576.0)));
    }
    QCOMPARE(warnings.texts().filter(QStringLiteral("let go")).size(), 1); // at the load

    // The widget hidden, more pictures shown for two frames: those not shown lately are let
    // go, then drawn again when the widget shows again.
    QString more;
    for (int i = 0; i < 8; ++i) {
        writePicture(fx, QStringLiteral("q%1.png").arg(i), QSize(512, 512), Qt::gray);
        more += QStringLiteral("<Image Id=\"q%1\" Y=\"%2\" Image=\"q%1.png\"/>").arg(i).arg(4000 + i * 512);
    }
    KSObject *widget = fx.find(QStringLiteral("w"));
    QVERIFY(widget);
    widget->GetItem()->setVisible(false);
    QVERIFY(fx.load(QStringLiteral("more.xml"), QStringLiteral("<Root>%1</Root>").arg(more), QStringLiteral("more")));
    for (int i = 0; i < 3; ++i)
        drawFrame(fx, QSize(100, 100), 1);
    widget->GetItem()->setVisible(true);
    QVERIFY2(held() <= bound + bound / 2, qPrintable(QStringLiteral("%1 MB held").arg(held() / 1048576.0)));
    for (int pass = 0; pass < 2; ++pass) {
        QVERIFY(allShown(QStringLiteral("after it was let go, in pass %1").arg(pass)));
        QVERIFY2(held() <= bound + bound / 2, qPrintable(QStringLiteral("%1 MB held").arg(held() / 1048576.0)));
    }
    // A picture loaded again is decoded no larger than it is drawn: an eighth.
    QCOMPARE(cache->DrawnImage(QStringLiteral("p59.png"), 0.1).size(), QSize(64, 64));
    QCOMPARE(cache->ImageSize(QStringLiteral("p59.png")), QSize(512, 512));
    QCOMPARE(warnings.texts().filter(QStringLiteral("let go")).size(), 1);
    QVERIFY(MessageBoxes::records().empty());
}

// A screen that shows more than the cache's bound keeps what it shows: each frame let go
// of the picture the next draw needed, so every frame decoded every picture again on the
// GUI thread (three 4000 x 3000 photos took 2.6 s a frame). Three pictures each just over
// a third of the bound, shown in one widget for 100 frames, are each read at most once in
// those frames (the widget's load, which got them all before any was drawn, held the
// bound and let one go: the first frame reads it again); that what is shown is kept over
// the bound is said once.
void tst_ImageObject::picturesShownAreNotDecodedEveryFrame()
{
    fx.engine->getResourceManager()->setMaxImageBytes(3 * 1024 * 1024);
    const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
    QString objects;
    for (int i = 0; i < 3; ++i) {
        writePicture(fx, QStringLiteral("p%1.png").arg(i), QSize(512, 520), colours.at(i)); // 1.02 MB
        objects += QStringLiteral("<Image Id=\"i%1\" X=\"%2\" Y=\"%3\" Image=\"p%1.png\"/>")
                       .arg(i)
                       .arg(i * 80)
                       .arg(i * 100);
    }
    MessageBoxes::clearRecords();
    WarningLog warnings;
    QVERIFY(fx.load(QStringLiteral("w.xml"), QStringLiteral("<Root>%1</Root>").arg(objects), QStringLiteral("w")));
    FileOpens opens(fx.dir.path());
    QVERIFY(opens.isWatching());
    for (int i = 0; i < 100; ++i) {
        const QImage frame = drawFrame(fx, QSize(240, 320), 1);
        for (int p = 0; p < 3; ++p)
            QVERIFY2(near(frame.pixelColor(p * 80 + 40, p * 100 + 50), colours.at(p)),
                     qPrintable(QStringLiteral("picture %1 in frame %2").arg(p).arg(i)));
    }
    for (int p = 0; p < 3; ++p)
        QVERIFY2(opens.of(QStringLiteral("p%1.png").arg(p)) <= 1, qPrintable(QStringLiteral("picture %1").arg(p)));
    QCOMPARE(warnings.texts().filter(QStringLiteral("they are kept")).size(), 1);
    QVERIFY(MessageBoxes::records().empty());
}

// A script that gets many pictures in one handler, each within the bounds of one picture,
// holds no more than the cache's bound besides what the screen shows: pictures got and not
// drawn yet were kept until two frames had passed, so a loop of such gets held them all.
// The picture on the screen is kept; of the others, those got the longest ago are let go,
// and drawing them afterwards shows every one.
void tst_ImageObject::picturesGotButNotDrawnStayWithinTheBound()
{
    const int count = 20;
    const qint64 bound = 3 * 1024 * 1024;
    fx.engine->getResourceManager()->setMaxImageBytes(bound);
    writePicture(fx, QStringLiteral("shown.png"), QSize(512, 512), Qt::black); // 1 MB
    QString objects = QStringLiteral("<Image Id=\"shown\" X=\"2560\" Image=\"shown.png\"/>");
    for (int i = 0; i < count; ++i) {
        writePicture(fx, QStringLiteral("p%1.png").arg(i), QSize(512, 512), QColor::fromHsv(i * 18, 255, 255));
        objects += QStringLiteral("<Image Id=\"i%1\" X=\"%2\" Y=\"%3\"/>").arg(i).arg((i % 5) * 512).arg((i / 5) * 512);
    }
    MessageBoxes::clearRecords();
    WarningLog warnings;
    QVERIFY(fx.load(QStringLiteral("w.xml"), QStringLiteral("<Root>%1</Root>").arg(objects), QStringLiteral("w")));
    // The scene, 3072 x 2048, drawn at a tenth of its size.
    const QSize small(308, 205);
    for (int i = 0; i < 2; ++i)
        QVERIFY(near(drawFrame(fx, small, 0.1).pixelColor(256 + 25, 25), Qt::black));
    const auto held = [before = heapInUse()] { return heapInUse() - before; };
    FileOpens opens(fx.dir.path());
    QVERIFY(opens.isWatching());

    const QScriptValue result =
        fx.eval(QStringLiteral("for (var i = 0; i < %1; ++i) w['i' + i].setImage('p' + i + '.png');").arg(count));
    QVERIFY2(!result.isError(), qPrintable(result.toString()));
    // Over 19 MB before. The shown picture is in what was held already; half the bound is
    // left for what the heap holds besides the pictures.
    QVERIFY2(held() <= bound + bound / 2, qPrintable(QStringLiteral("%1 MB held").arg(held() / 1048576.0)));
    QCOMPARE(warnings.texts().filter(QStringLiteral("let go")).size(), 1);

    for (int pass = 0; pass < 2; ++pass) {
        const QImage frame = drawFrame(fx, small, 0.1);
        for (int i = 0; i < count; ++i)
            QVERIFY2(near(frame.pixelColor((i % 5) * 51 + 25, (i / 5) * 51 + 25), QColor::fromHsv(i * 18, 255, 255)),
                     qPrintable(QStringLiteral("picture %1 in pass %2").arg(i).arg(pass)));
        QVERIFY(near(frame.pixelColor(256 + 25, 25), Qt::black));
        QVERIFY2(held() <= bound + bound / 2, qPrintable(QStringLiteral("%1 MB held").arg(held() / 1048576.0)));
    }
    QCOMPARE(opens.of(QStringLiteral("shown.png")), 0); // kept while it was shown
    QVERIFY(MessageBoxes::records().empty());
}

void tst_ImageObject::aPictureNoLongerShownIsNotKept_data()
{
    QTest::addColumn<bool>("othersDrawn"); // the frames after it draw other pictures, or none
    QTest::newRow("other pictures drawn") << true;
    QTest::newRow("nothing drawn") << false;
}

// A picture is kept over the cache's bound only while the frames draw it: two frames after
// it was hidden it is let go when the bound needs it, whether those frames drew other
// pictures or none of the cache's (a paint of the view that drew no picture was no frame,
// so the last picture drawn stayed kept for as long as nothing else was drawn). Shown
// again, it is drawn again.
void tst_ImageObject::aPictureNoLongerShownIsNotKept()
{
    QFETCH(bool, othersDrawn);
    fx.engine->getResourceManager()->setMaxImageBytes(1536 * 1024);
    writePicture(fx, QStringLiteral("a.png"), QSize(512, 512), Qt::red); // 1 MB
    writePicture(fx, QStringLiteral("b.png"), QSize(512, 512), Qt::blue);
    writePicture(fx, QStringLiteral("s.png"), QSize(8, 8), Qt::green);
    QVERIFY(fx.load(QStringLiteral("w.xml"),
                    QStringLiteral("<Root><Image Id=\"a\" Image=\"a.png\"/><Image Id=\"b\" X=\"600\"/>"
                                   "<Image Id=\"s\" X=\"200\" Y=\"300\" Image=\"s.png\"/></Root>"),
                    QStringLiteral("w")));
    KSImage *a = image(QStringLiteral("w.a"));
    KSImage *b = image(QStringLiteral("w.b"));
    KSImage *s = image(QStringLiteral("w.s"));
    QVERIFY(a && b && s);
    for (int i = 0; i < 2; ++i)
        QVERIFY(near(drawFrame(fx, QSize(240, 320), 1).pixelColor(10, 10), Qt::red));
    a->GetItem()->setVisible(false);
    if (othersDrawn) {
        for (int i = 0; i < 2; ++i)
            QVERIFY(near(drawFrame(fx, QSize(240, 320), 1).pixelColor(204, 304), Qt::green));
    } else {
        s->GetItem()->setVisible(false);
        fx.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.view.get()));
        for (int i = 0; i < 2; ++i) {
            fx.view->viewport()->repaint();
            QCoreApplication::processEvents();
        }
    }
    QVERIFY(!fx.eval(QStringLiteral("w.b.setImage('b.png')")).isError());
    QVERIFY(!b->pixmap->isNull());
    QVERIFY(a->pixmap->isNull()); // with b, more than the bound
    a->GetItem()->setVisible(true);
    QVERIFY(near(drawFrame(fx, QSize(240, 320), 1).pixelColor(10, 10), Qt::red));
}

void tst_ImageObject::aPictureWhoseFileWentComesBack_data()
{
    QTest::addColumn<QString>("gone");   // what stands in the file's place meanwhile
    QTest::addColumn<QString>("reason"); // what the box says of it
    QTest::newRow("removed") << "removed" << "the picture does not exist";
    QTest::newRow("a FIFO") << "fifo" << "the picture is not a regular file";
    QTest::newRow("a file over 16 MB") << "large" << "the picture is larger than a picture file of its kind may be";
    QTest::newRow("no picture") << "text" << "the picture is no PNG, JPEG, BMP, GIF or ICO picture";
}

// A picture the cache let go is read again from its file when it is drawn. When that read
// fails, the failure is said once (the box names the reason; a removed file said nothing)
// and the picture is tried again once its file has changed: a file moved away and put back
// stayed blank for good. The cache looks at the file every second and has the scene drawn
// again when it changed.
void tst_ImageObject::aPictureWhoseFileWentComesBack()
{
    QFETCH(QString, gone);
    QFETCH(QString, reason);
    ResourceManager *cache = fx.engine->getResourceManager();
    cache->setMaxImageBytes(1024 * 1024);
    const QString path = fx.dir.path() + QStringLiteral("/p.png");
    QFile::remove(path); // the folder is the whole test's
    writePicture(fx, QStringLiteral("p.png"), QSize(256, 256), Qt::red); // 256 KB
    // A small picture always shown, so that every frame draws a picture.
    writePicture(fx, QStringLiteral("s.png"), QSize(8, 8), Qt::green);
    QVERIFY(fx.load(QStringLiteral("w.xml"),
                    QStringLiteral("<Root><Image Id=\"a\" Image=\"p.png\"/><Image X=\"300\" Image=\"s.png\"/></Root>"),
                    QStringLiteral("w")));
    KSImage *a = image(QStringLiteral("w.a"));
    QVERIFY(a);
    QVERIFY(near(drawFrame(fx, QSize(240, 320), 1).pixelColor(10, 10), Qt::red));
    // Hidden for two frames, then more pictures than the bound: it is let go.
    a->GetItem()->setVisible(false);
    for (int i = 0; i < 2; ++i)
        drawFrame(fx, QSize(240, 320), 1);
    QString others;
    for (int i = 0; i < 4; ++i) {
        writePicture(fx, QStringLiteral("o%1.png").arg(i), QSize(256, 300), Qt::gray);
        others += QStringLiteral("<Image Id=\"o%1\" X=\"1000\" Image=\"o%1.png\"/>").arg(i);
    }
    QVERIFY(fx.load(QStringLiteral("o.xml"), QStringLiteral("<Root>%1</Root>").arg(others), QStringLiteral("o")));

    QVERIFY(QFile::remove(path));
    std::unique_ptr<FifoTrap> trap;
    if (gone == QLatin1String("fifo")) {
        trap = std::make_unique<FifoTrap>(path);
        QVERIFY(trap->isMade());
    } else if (gone == QLatin1String("large")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(16 * 1024 * 1024 + 1));
    } else if (gone == QLatin1String("text")) {
        fx.write(QStringLiteral("p.png"), QStringLiteral("BEGIN:VCARD"));
    }
    MessageBoxes::clearRecords();
    a->GetItem()->setVisible(true);
    for (int i = 0; i < 3; ++i)
        QVERIFY(!near(drawFrame(fx, QSize(240, 320), 1).pixelColor(10, 10), Qt::red));
    auto records = MessageBoxes::records();
    QCOMPARE(int(records.size()), 1);
    QCOMPARE(records[0].title, std::string("Image Error"));
    QCOMPARE(QString::fromStdString(records[0].text), QStringLiteral("Could not load p.png: ") + reason);
    if (trap)
        QVERIFY(!trap->sprung());

    // Put back: the cache sees that the file changed and loads it again, without waiting
    // for a draw (it then has the scene drawn again), and it shows.
    trap.reset();
    QFile::remove(path);
    FileOpens opens(fx.dir.path());
    QVERIFY(opens.isWatching());
    writePicture(fx, QStringLiteral("p.png"), QSize(256, 256), Qt::blue);
    opens.of(QStringLiteral("p.png")); // the write's own open
    QTRY_VERIFY_WITH_TIMEOUT(opens.of(QStringLiteral("p.png")) > 1, ResourceManager::RetryMilliseconds * 10);
    QVERIFY(near(drawFrame(fx, QSize(240, 320), 1).pixelColor(10, 10), Qt::blue));
    QCOMPARE(opens.of(QStringLiteral("p.png")), 2);
    QCOMPARE(int(MessageBoxes::records().size()), 1);
}

// A picture held smaller than it is (drawn small while the bound needed it) whose file
// then went keeps showing the pixels it has when it is drawn larger, rather than nothing.
void tst_ImageObject::aPictureKeepsItsPixelsAtHandWhenItsFileWent()
{
    ResourceManager *cache = fx.engine->getResourceManager();
    cache->setMaxImageBytes(1536 * 1024);
    writePicture(fx, QStringLiteral("p.png"), QSize(512, 512), Qt::red); // 1 MB
    writePicture(fx, QStringLiteral("q.png"), QSize(512, 512), Qt::blue);
    QVERIFY(fx.load(QStringLiteral("w.xml"),
                    QStringLiteral("<Root><Image Id=\"p\" Image=\"p.png\"/><Image Id=\"q\" X=\"512\" "
                                   "Image=\"q.png\"/></Root>"),
                    QStringLiteral("w")));
    // Both drawn at a quarter: over the bound, they are held at a quarter.
    for (int i = 0; i < 2; ++i) {
        const QImage frame = drawFrame(fx, QSize(256, 128), 0.25);
        QVERIFY(near(frame.pixelColor(60, 60), Qt::red));
        QVERIFY(near(frame.pixelColor(190, 60), Qt::blue));
    }
    QVERIFY(cache->DrawnImage(QStringLiteral("p.png"), 0.25).width() <= 256);
    QVERIFY(QFile::remove(fx.dir.path() + QStringLiteral("/p.png")));
    MessageBoxes::clearRecords();
    for (int i = 0; i < 3; ++i)
        QVERIFY(near(drawFrame(fx, QSize(240, 320), 1).pixelColor(100, 100), Qt::red));
    QCOMPARE(int(MessageBoxes::records().size()), 1);
}

QTEST_MAIN(tst_ImageObject)
#include "tst_ImageObject.moc"
