// KSCmd.contactImage: a contact's picture shown in an image object at the size asked, or a
// custom picture picked instead, within the bounds of pictures, and saved where the script
// names only over a regular file.

#include "FLPickerItem.h"
#include "FileSelector.h"
#include "IconFiles.h"
#include "KSImage.h"
#include "PocketOutlook.h"
#include "PocketOutlookFixture.h"
#include "SaveTarget.h"

#include <sys/stat.h>

class tst_ContactImage : public QObject, public PocketOutlookFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void contactImageShownAtTheSizeAsked();
    void contactImageWithoutPicture();
    void contactImageRefusesAPictureItCannotDecodeSafely_data();
    void contactImageRefusesAPictureItCannotDecodeSafely();
    void contactImageHoldsTheSizeAskedToTheBounds();
    void contactImageAnswerNoUsesTheContactsPicture();
    void contactImageCustomPicture_data();
    void contactImageCustomPicture();
    void contactImageSavedUnderTheApplicationDirectory();
    void contactImageSavesOnlyOverARegularFile_data();
    void contactImageSavesOnlyOverARegularFile();

private:
    // Answers the next custom-picture question with yes and picks "custom.png" in the picker.
    void pickCustomPicture();
    // An image object "face.image" loaded into the scene, known to scripts as `pic`.
    KSImage *addImageObject();
    // Contact 7 with a 96 x 72 picture, contact 8 without; "custom.png" (30 x 20) in the
    // application directory.
    bool writePictureContacts();
};

void tst_ContactImage::initTestCase()
{
    QVERIFY(startTestCase());
}

void tst_ContactImage::init()
{
    QVERIFY(startTest());
}

void tst_ContactImage::cleanup()
{
    endTest();
}

void tst_ContactImage::pickCustomPicture()
{
    MessageBoxes::queueAnswer(IDYES);
    answer.whenShown<FileSelector>([](FileSelector *s) {
        FlickList *list = s->findChild<FlickList *>();
        for (int i = 0; i < list->count(); ++i) {
            if (qobject_cast<FLPickerItem *>(list->item(i))->text == QLatin1String("custom.png")) {
                tapRow(list, i);
                tapRow(list, i);
                return;
            }
        }
        s->close();
    });
}

KSImage *tst_ContactImage::addImageObject()
{
    if (!ManagerFixture::write(f.path("face.xml"), "<Root><Image Id=\"image\"/></Root>"))
        return nullptr;
    f.run("loadObject('face.xml', null, 'face')");
    auto *image = qobject_cast<KSImage *>(f.find(QStringLiteral("face.image")));
    if (image)
        f.app->SetVariable(QStringLiteral("pic"), f.app->newQObject(image));
    return image;
}

bool tst_ContactImage::writePictureContacts()
{
    return writeItem("contacts/7.vcf", vcard("Anna", "PHOTO;ENCODING=b;TYPE=PNG:" + pngBase64(96, 72) + "\r\n"))
        && writeItem("contacts/8.vcf", vcard("Bo"))
        && ManagerFixture::write(f.path("custom.png"), QByteArray::fromBase64(pngBase64(30, 20)));
}

void tst_ContactImage::contactImageShownAtTheSizeAsked()
{
    QVERIFY(writePictureContacts());
    // An appointment with the contact's oid is another item.
    QVERIFY(writeItem("calendar/7.ics", appointment("a", today + 1)));
    QVERIFY(f.start());
    KSImage *image = addImageObject();
    QVERIFY(image);
    QCOMPARE(call("KSCmd.contactImage(7, 48, 48, pic, o, cb)"), QStringLiteral("[true,false]"));
    QCOMPARE(image->imageName, QStringLiteral("Contact7"));
    QVERIFY(image->pixmap);
    QCOMPARE(image->pixmap->size(), QSize(48, 48));
    // The name is still shown: a second picture of the same contact keeps the first.
    KSImage *other = nullptr;
    {
        QVERIFY(ManagerFixture::write(f.path("face2.xml"), "<Root><Image Id=\"image\"/></Root>"));
        f.run("loadObject('face2.xml', null, 'face2')");
        other = qobject_cast<KSImage *>(f.find(QStringLiteral("face2.image")));
        QVERIFY(other);
        f.app->SetVariable(QStringLiteral("pic2"), f.app->newQObject(other));
    }
    QCOMPARE(call("KSCmd.contactImage(7, 20, 10, pic2, o, cb)"), QStringLiteral("[true,false]"));
    QCOMPARE(other->pixmap->size(), QSize(48, 48));
    QVERIFY(boxes().isEmpty());
}

void tst_ContactImage::contactImageWithoutPicture()
{
    QVERIFY(writePictureContacts());
    QVERIFY(f.start());
    KSImage *image = addImageObject();
    QVERIFY(image);
    QCOMPARE(call("KSCmd.contactImage(8, 48, 48, pic, o, cb)"), QStringLiteral("[false,false]"));
    QCOMPARE(call("KSCmd.contactImage(99, 48, 48, pic, o, cb)"), QStringLiteral("[false,false]"));
    QCOMPARE(call("KSCmd.contactImage(7, 0, 48, pic, o, cb)"), QStringLiteral("[false,false]"));
    QCOMPARE(call("KSCmd.contactImage(7, 48, 48, probe, o, cb)"), QStringLiteral("[false,false]")); // no image
    QVERIFY(image->imageName.isEmpty());
    // Asked without wanting a custom picture: no question.
    QCOMPARE(call("KSCmd.contactImage(8, 48, 48, pic, o, cb, false, 'x.png')"), QStringLiteral("[false,false]"));
    QVERIFY(boxes().isEmpty());
    QVERIFY(image->imageName.isEmpty());
    // The same image object does take a picture that is there.
    QCOMPARE(call("KSCmd.contactImage(7, 48, 48, pic, o, cb)"), QStringLiteral("[true,false]"));
    QCOMPARE(image->imageName, QStringLiteral("Contact7"));
}

void tst_ContactImage::contactImageRefusesAPictureItCannotDecodeSafely_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("picture"); // "@FIFO@" stands for a FIFO's path
    // 20000 x 20000 pixels in a vCard of about 70 KB.
    QTest::newRow("PNG stating 20000 x 20000") << QByteArray("PNG") << IconFiles::hugePng(20000, 20000);
    // An SVG draws the files it names: a FIFO would hold the GUI thread for ever.
    QTest::newRow("SVG naming a FIFO")
        << QByteArray("SVG")
        << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                      "width=\"48\" height=\"48\"><image width=\"48\" height=\"48\" xlink:href=\"@FIFO@\"/></svg>");
    // Containers that state a small picture and hold a large one.
    QByteArray ico(22, '\0');
    const QByteArray png = IconFiles::hugePng(16000, 16000);
    ico[2] = 1;
    ico[4] = 1;
    ico[6] = ico[7] = 16;
    qToLittleEndian<quint32>(quint32(png.size()), ico.data() + 14);
    qToLittleEndian<quint32>(22, ico.data() + 18);
    QTest::newRow("ICO stating 16 x 16 holding a 16000 x 16000 PNG") << QByteArray("ICO") << ico + png;
    QTest::newRow("GIF of 35 bytes stating a 4000 x 65535 screen")
        << QByteArray("GIF")
        << QByteArray::fromHex("474946383961a00fffff800000000000ffffff2c00000000010001000002024401003b");
}

void tst_ContactImage::contactImageRefusesAPictureItCannotDecodeSafely()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, picture);
    QCOMPARE(::mkfifo(QFile::encodeName(f.path("fifo")).constData(), 0600), 0);
    picture.replace("@FIFO@", QFile::encodeName(f.path("fifo")));
    QVERIFY(writeItem("contacts/20.vcf",
                      vcard("Hostile", "PHOTO;ENCODING=b;TYPE=" + type + ":" + picture.toBase64() + "\r\n")));
    QVERIFY(f.start());
    KSImage *image = addImageObject();
    QVERIFY(image);
    QCOMPARE(call("KSCmd.contactImage(20, 48, 48, pic, o, cb)"), QStringLiteral("[false,false]"));
    QCOMPARE(call("KSCmd.contactImage(20, 48, 48, 'hostile.png', o, cb)"), QStringLiteral("[false,false]"));
    QVERIFY(image->imageName.isEmpty());
    QVERIFY(!QFile::exists(f.path("hostile.png")));
}

// The size asked for is held to the bounds of pictures, its proportions kept; a large
// picture within the bounds is decoded straight to the size asked.
void tst_ContactImage::contactImageHoldsTheSizeAskedToTheBounds()
{
    QVERIFY(writePictureContacts());
    QVERIFY(writeItem("contacts/21.vcf",
                      vcard("Large", "PHOTO;ENCODING=b;TYPE=PNG:" + IconFiles::hugePng(2000, 1000).toBase64() + "\r\n")));
    QVERIFY(f.start());
    KSImage *image = addImageObject();
    QVERIFY(image);
    QCOMPARE(call("KSCmd.contactImage(21, 48, 48, pic, o, cb)"), QStringLiteral("[true,false]"));
    QCOMPARE(image->pixmap->size(), QSize(48, 48));
    QCOMPARE(image->pixmap->toImage().pixelColor(24, 24), QColor(Qt::black));
    QCOMPARE(call("KSCmd.contactImage(7, 100, 20000, 'tall.png', o, cb)"), QStringLiteral("[true,false]"));
    QCOMPARE(QImage(f.path("tall.png")).size(), QSize(40, 8192));
    // A custom picture too.
    pickCustomPicture();
    QCOMPARE(call("KSCmd.contactImage(7, 9000, 10, pic, o, cb, true, 'kept.png')"), QStringLiteral("[true,true]"));
    QCOMPARE(QImage(f.path("kept.png")).size(), QSize(8192, 9));
}

void tst_ContactImage::contactImageAnswerNoUsesTheContactsPicture()
{
    QVERIFY(writePictureContacts());
    QVERIFY(f.start());
    KSImage *image = addImageObject();
    QVERIFY(image);
    MessageBoxes::queueAnswer(IDNO);
    QCOMPARE(call("KSCmd.contactImage(7, 48, 48, pic, o, cb, true, 'c.png')"), QStringLiteral("[true,false]"));
    QCOMPARE(boxes(), QStringList{"|Do you want to select a custom Image?"});
    QCOMPARE(MessageBoxes::records().front().kind, MessageBoxes::Question);
    QCOMPARE(image->imageName, QStringLiteral("Contact7"));
    QVERIFY(!QFile::exists(f.path("c.png")));
}

void tst_ContactImage::contactImageCustomPicture_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("pick");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("shown"); // the image object's picture name afterwards
    QTest::addColumn<bool>("huge");     // "custom.png" holds 20000 x 20000 pixels
    QTest::newRow("picked, on an image object") << "pic" << true << "[true,true]" << "Contact7" << false;
    QTest::newRow("picked, with a string target") << "'out.png'" << true << "[false,true]" << "" << false;
    QTest::newRow("picker cancelled: the contact's own") << "pic" << false << "[true,false]" << "Contact7" << false;
    QTest::newRow("picked, too large to decode: the contact's own")
        << "pic" << true << "[true,false]" << "Contact7" << true;
}

void tst_ContactImage::contactImageCustomPicture()
{
    QFETCH(QString, target);
    QFETCH(bool, pick);
    QFETCH(QString, expected);
    QFETCH(QString, shown);
    QFETCH(bool, huge);
    QVERIFY(writePictureContacts());
    if (huge)
        QVERIFY(ManagerFixture::write(f.path("custom.png"), IconFiles::hugePng(20000, 20000)));
    QVERIFY(f.start());
    KSImage *image = addImageObject();
    QVERIFY(image);
    MessageBoxes::queueAnswer(IDYES);
    QStringList offered;
    answer.whenShown<FileSelector>([&](FileSelector *s) {
        FlickList *list = s->findChild<FlickList *>();
        int row = -1;
        for (int i = 0; i < list->count(); ++i) {
            const QString text = qobject_cast<FLPickerItem *>(list->item(i))->text;
            offered << text;
            if (text == QLatin1String("custom.png"))
                row = i;
        }
        if (!pick) {
            s->close();
            return;
        }
        tapRow(list, row);
        tapRow(list, row);
    });
    QCOMPARE(call(QStringLiteral("KSCmd.contactImage(7, 48, 48, %1, o, cb, true, 'kept.png')").arg(target)), expected);
    QVERIFY(offered.contains(QStringLiteral("custom.png")));
    QVERIFY(!offered.contains(QStringLiteral("face.xml"))); // pictures only
    QCOMPARE(image->imageName, shown);
    if (expected == QLatin1String("[true,true]")) {
        QCOMPARE(image->pixmap->size(), QSize(48, 48));
        QCOMPARE(QImage(f.path("kept.png")).size(), QSize(48, 48));
    } else {
        QVERIFY(!QFile::exists(f.path("kept.png")));
    }
}

void tst_ContactImage::contactImageSavedUnderTheApplicationDirectory()
{
    QVERIFY(writePictureContacts());
    QVERIFY(f.start());
    QCOMPARE(call("KSCmd.contactImage(7, 48, 48, 'c7.jpg', o, cb)"), QStringLiteral("[true,false]"));
    // What the command must have written: the picture on white, at 48 x 48, quality 90.
    QImage picture;
    QVERIFY(picture.loadFromData(QByteArray::fromBase64(pngBase64(96, 72))));
    QImage flat(picture.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, picture);
    painter.end();
    const QPixmap expected =
        QPixmap::fromImage(flat).scaled(48, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes90;
    QBuffer buffer(&bytes90);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(expected.save(&buffer, "JPG", 90));
    QCOMPARE(ManagerFixture::read(f.path("c7.jpg")), bytes90);

    // A path starting with "/" is used as it is.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString absolute = elsewhere.path() + QStringLiteral("/c7.png");
    QCOMPARE(call(QStringLiteral("KSCmd.contactImage(7, 48, 48, '%1', o, cb)").arg(absolute)),
             QStringLiteral("[true,false]"));
    QCOMPARE(QImage(absolute).size(), QSize(48, 48));
    QCOMPARE(call("KSCmd.contactImage(8, 48, 48, 'c8.jpg', o, cb)"), QStringLiteral("[false,false]"));
    QVERIFY(!QFile::exists(f.path("c8.jpg")));
}

void tst_ContactImage::contactImageSavesOnlyOverARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("custom"); // the picture picked, kept in the file of argument 7
    for (const QString &kind : SaveTarget::kinds())
        QTest::newRow(qPrintable(kind)) << kind << false;
    QTest::newRow("custom picture, link to a file") << "link to a file" << true;
    QTest::newRow("custom picture, FIFO") << "FIFO" << true;
}

// Where a picture is saved to a file the script names, only a regular file is replaced:
// a link (to anything, or to nothing) or a FIFO standing there fails the save and is left
// as it is, with what it names. The save wrote through a link, and waited in open() on a
// FIFO until somebody read it.
void tst_ContactImage::contactImageSavesOnlyOverARegularFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, custom);
    QVERIFY(writePictureContacts());
    QVERIFY(QDir().mkpath(f.path("saved")));
    SaveTarget standing(f.path("saved"), QStringLiteral("c7.png"), kind);
    QVERIFY(standing.isMade());
    const auto before = SaveTarget::snapshot(f.path("saved"));
    QVERIFY(f.start());
    QString expected = QStringLiteral("[false,false]");
    QString script = QStringLiteral("KSCmd.contactImage(7, 48, 48, 'saved/c7.png', o, cb)");
    if (custom) {
        QVERIFY(addImageObject());
        pickCustomPicture();
        expected = QStringLiteral("[false,true]");
        script = QStringLiteral("KSCmd.contactImage(7, 48, 48, pic, o, cb, true, 'saved/c7.png')");
    }
    QCOMPARE(call(script), expected);
    QVERIFY(standing.fifoUnwritten());
    QCOMPARE(SaveTarget::snapshot(f.path("saved")), before);
}

QTEST_MAIN(tst_ContactImage)
#include "tst_ContactImage.moc"
