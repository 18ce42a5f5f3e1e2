#include "CaseInsensitivePath.h"
#include "DeviceBitmap.h"
#include "IconFiles.h"
#include "MessageBoxes.h"
#include "RenderEngine.h"
#include "ResourceManager.h"
#include "ShellSound.h"
#include "Sound.h"
#include "SwapRace.h"

#include <QDir>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtTest>

// The image and sound caches, sounds through the shell's sound calls, file names found
// ignoring case, and the engine's click-sound cache.
class tst_CoreResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void caseInsensitivePath_data();
    void caseInsensitivePath();
    void imageCountsByLowerCasedName();
    void imageNameForms();
    void missingImageReportedOnce();
    void aPictureNotLoadedSaysWhyOnce_data();
    void aPictureNotLoadedSaysWhyOnce();
    void addImageToHeldName();
    void addImageFromBitmap();
    void imagesHeldStayWithinTheirBytes();
    void soundOpenedAtOnceAndClosedWithLastReference();
    void missingAndUnopenableSounds();
    void soundPlaysSynchronouslyByPath();
    void soundFileLookedAtOnce();
    void clickSoundCache();
    void missingClickSoundReportedAtStartUp();

private:
    QString appFile(const QString &name) const { return appDir.path() + QLatin1Char('/') + name; }
    bool writeFile(const QString &name, const QByteArray &content);
    bool writeImage(const QString &name, const QColor &color);
    std::vector<ShellSound::Record> soundCalls(ShellSound::Call call) const;

    QTemporaryDir appDir;
};

void tst_CoreResources::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(appDir.isValid());
    QString path = appDir.path() + QLatin1Char('/');
    RenderEngine::setAppPath(path);
    QVERIFY(MessageBoxes::sinkActive());
}

void tst_CoreResources::init()
{
    QDir(appDir.path()).removeRecursively();
    QDir().mkpath(appDir.path());
    MessageBoxes::clearRecords();
    ShellSound::clearRecords();
}

bool tst_CoreResources::writeFile(const QString &name, const QByteArray &content)
{
    QFile f(appFile(name));
    return QDir().mkpath(QFileInfo(f).path()) && f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && f.write(content) == content.size() && f.flush();
}

bool tst_CoreResources::writeImage(const QString &name, const QColor &color)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(color);
    return QDir().mkpath(QFileInfo(appFile(name)).path()) && image.save(appFile(name), "PNG");
}

std::vector<ShellSound::Record> tst_CoreResources::soundCalls(ShellSound::Call call) const
{
    std::vector<ShellSound::Record> out;
    for (const ShellSound::Record &r : ShellSound::records()) {
        if (r.call == call)
            out.push_back(r);
    }
    return out;
}

void tst_CoreResources::caseInsensitivePath_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("found");

    QTest::newRow("exact") << "images/Clock.png" << "images/Clock.png";
    QTest::newRow("lower-cased file") << "images/clock.png" << "images/Clock.png";
    QTest::newRow("every component") << "IMAGES/CLOCK.PNG" << "images/Clock.png";
    QTest::newRow("nested folder") << "skins/blue/face.png" << "Skins/Blue/Face.png";
    QTest::newRow("backslashes") << "skins\\blue\\FACE.png" << "Skins/Blue/Face.png";
    QTest::newRow("missing file") << "images/none.png" << "images/none.png";
    QTest::newRow("missing folder") << "nothere/clock.png" << "nothere/clock.png";
    QTest::newRow("second folder of the same name") << "images/Logo.png" << "Images/logo.png";
}

void tst_CoreResources::caseInsensitivePath()
{
    QFETCH(QString, asked);
    QFETCH(QString, found);
    QVERIFY(writeFile(QStringLiteral("images/Clock.png"), "x"));
    QVERIFY(writeFile(QStringLiteral("Skins/Blue/Face.png"), "x"));
    QVERIFY(writeFile(QStringLiteral("Images/logo.png"), "x"));
    QCOMPARE(CaseInsensitivePath::resolve(appFile(asked)), appFile(found));
}

void tst_CoreResources::imageCountsByLowerCasedName()
{
    QVERIFY(writeImage(QStringLiteral("images/Clock.png"), Qt::red));
    ResourceManager cache;
    QString mixed = QStringLiteral("images/Clock.png");
    QPixmap *first = cache.GetImage(mixed);
    QCOMPARE(mixed, QStringLiteral("images/clock.png")); // lower-cased in place
    QVERIFY(first && !first->isNull());
    QCOMPARE(first->toImage().pixelColor(1, 1), QColor(Qt::red));
    QString lower = QStringLiteral("images/clock.png");
    QCOMPARE(cache.GetImage(lower), first);

    QString asked = QStringLiteral("images/Clock.png");
    QVERIFY(!cache.HasImage(asked)); // no lower-casing in the look-up
    QVERIFY(cache.HasImage(lower));

    cache.RemoveImage(lower);
    QVERIFY(cache.HasImage(lower));
    QString again = QStringLiteral("IMAGES/CLOCK.PNG");
    cache.RemoveImage(again);
    QVERIFY(!cache.HasImage(lower));
    cache.RemoveImage(again); // a third remove does nothing
    QVERIFY(!cache.HasImage(lower));
    QVERIFY(MessageBoxes::records().empty());
}

void tst_CoreResources::imageNameForms()
{
    QVERIFY(writeImage(QStringLiteral("images/a.png"), Qt::blue));
    ResourceManager cache;
    QString relative = QStringLiteral("images/a.png");
    QString slashed = appFile(QStringLiteral("images/a.png"));
    QString backslashed = slashed;
    backslashed.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QPixmap *byRelative = cache.GetImage(relative);
    QPixmap *bySlash = cache.GetImage(slashed);
    QPixmap *byBackslash = cache.GetImage(backslashed);
    for (QPixmap *p : {byRelative, bySlash, byBackslash})
        QVERIFY(p && !p->isNull());
    // The same file by other names makes other entries.
    QVERIFY(byRelative != bySlash && bySlash != byBackslash);
    QVERIFY(MessageBoxes::records().empty());
}

void tst_CoreResources::missingImageReportedOnce()
{
    ResourceManager cache;
    QString name = QStringLiteral("images/None.png");
    QPixmap *missing = cache.GetImage(name);
    QVERIFY(missing);
    QVERIFY(missing->isNull());
    auto records = MessageBoxes::records();
    QCOMPARE(int(records.size()), 1);
    QCOMPARE(records[0].title, std::string("Image Error"));
    QCOMPARE(records[0].text, std::string("Could not load images/none.png: the picture does not exist"));
    QString again = QStringLiteral("images/none.png");
    QCOMPARE(cache.GetImage(again), missing);
    QCOMPARE(int(MessageBoxes::records().size()), 1);
}

void tst_CoreResources::aPictureNotLoadedSaysWhyOnce_data()
{
    QTest::addColumn<QString>("made");   // what stands at the picture's path
    QTest::addColumn<QString>("reason"); // what the box says after the name
    QTest::newRow("nothing") << "nothing" << "the picture does not exist";
    QTest::newRow("a 6000 x 4000 photo") << "photo" << "the picture is larger than 16,777,216 pixels in all";
    QTest::newRow("a picture 9000 pixels wide") << "wide" << "the picture is more than 8,192 pixels wide or high";
    QTest::newRow("text") << "text" << "the picture is no PNG, JPEG, BMP, GIF or ICO picture";
    QTest::newRow("a folder") << "folder" << "the picture is not a regular file";
}

// The "Image Error" box names why a picture did not load (the reason was on the error
// output alone), and says it once: the same picture asked for again, by another object or
// after every object that held it has gone, says nothing more (a photo past the pixel
// bound was said twice in one start).
void tst_CoreResources::aPictureNotLoadedSaysWhyOnce()
{
    QFETCH(QString, made);
    QFETCH(QString, reason);
    const QString file = QStringLiteral("objects/mine/Fake.png");
    QVERIFY(QDir().mkpath(QFileInfo(appFile(file)).path()));
    if (made == QLatin1String("photo"))
        QVERIFY(writeFile(file, IconFiles::hugePng(6000, 4000)));
    else if (made == QLatin1String("wide"))
        QVERIFY(writeFile(file, IconFiles::hugePng(9000, 10)));
    else if (made == QLatin1String("text"))
        QVERIFY(writeFile(file, "BEGIN:VCARD"));
    else if (made == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(appFile(file)));
    ResourceManager cache;
    QString name = file;
    QVERIFY(cache.GetImage(name)->isNull());
    QString again = file;
    QVERIFY(cache.GetImage(again)->isNull());
    cache.RemoveImage(name);
    cache.RemoveImage(name);
    QVERIFY(!cache.HasImage(name));
    QString later = file;
    QVERIFY(cache.GetImage(later)->isNull());
    const auto records = MessageBoxes::records();
    QCOMPARE(int(records.size()), 1);
    QCOMPARE(QString::fromStdString(records[0].text), QStringLiteral("Could not load objects/mine/fake.png: ") + reason);
}

void tst_CoreResources::addImageToHeldName()
{
    ResourceManager cache;
    auto *stored = new QPixmap(2, 2);
    cache.AddImage(stored, QStringLiteral("icons/Tile"));
    QPixmap other(3, 3);
    cache.AddImage(&other, QStringLiteral("ICONS/TILE")); // held: only the count rises
    QString name = QStringLiteral("icons/tile");
    QCOMPARE(cache.GetImage(name), stored);
    for (int i = 0; i < 2; ++i) {
        cache.RemoveImage(name);
        QVERIFY(cache.HasImage(name));
    }
    cache.RemoveImage(name);
    QVERIFY(!cache.HasImage(name));
    QCOMPARE(other.width(), 3); // the caller's pixmap was neither stored nor deleted
}

void tst_CoreResources::addImageFromBitmap()
{
    DeviceBitmap bitmap;
    bitmap.width = 2;
    bitmap.height = 1;
    bitmap.pixels = {0x00ff0000u, 0x8000ff00u}; // alpha is ignored
    ResourceManager cache;
    cache.AddImage(static_cast<HBITMAP>(&bitmap), QStringLiteral("Program"));
    QString name = QStringLiteral("program");
    QPixmap *pixmap = cache.GetImage(name);
    QVERIFY(pixmap && !pixmap->isNull());
    const QImage image = pixmap->toImage();
    QCOMPARE(image.pixelColor(0, 0), QColor(255, 0, 0));
    QCOMPARE(image.pixelColor(1, 0), QColor(0, 255, 0));

    DeviceBitmap other = bitmap;
    other.pixels = {0x000000ffu, 0x000000ffu};
    cache.AddImage(static_cast<HBITMAP>(&other), QStringLiteral("PROGRAM")); // held: count only
    QCOMPARE(cache.GetImage(name), pixmap);
    QCOMPARE(pixmap->toImage().pixelColor(0, 0), QColor(255, 0, 0));
    for (int i = 0; i < 4; ++i) // two adds, two gets
        cache.RemoveImage(name);
    QVERIFY(!cache.HasImage(name));
}

// The pixels of the images held stay within the cache's bound where that spares what is
// shown: past it, the pictures not drawn in the last two frames (got and not drawn yet
// among them) are let go, those used the longest ago first (their pixmaps empty, their
// entries and counts held), and each is loaded again, into the same pixmap, when it is got
// or drawn again; what is shown is kept over the bound; a picture a caller added is never
// let go, since nothing could make it again. A frame is the draws of one turn of the event
// loop, and the bound is held once it is drawn.
void tst_CoreResources::imagesHeldStayWithinTheirBytes()
{
    const QStringList names{"a", "b", "c", "d"};
    for (int i = 0; i < names.size(); ++i) {
        QImage image(64, 64, QImage::Format_RGB32); // 16 KB
        image.fill(QColor::fromHsv(i * 90, 255, 255));
        QVERIFY(image.save(appFile(names.at(i) + ".png"), "PNG"));
    }
    ResourceManager cache(40 * 1024); // two and a half of them
    QHash<QString, QPixmap *> pixmaps;
    QHash<QString, int> gets;
    // False when the cache gives another pixmap than before: it must be the same one, also
    // when loaded again.
    const auto get = [&](const QString &name) {
        ++gets[name];
        QString key = name + ".png";
        QPixmap *pixmap = cache.GetImage(key);
        const bool same = !pixmaps.contains(name) || pixmaps.value(name) == pixmap;
        pixmaps.insert(name, pixmap);
        return same;
    };
    // Frames that draw the pictures held under the keys given; false when one drew nothing.
    const auto frames = [&](int count, const QStringList &drawn) {
        for (int i = 0; i < count; ++i) {
            for (const QString &key : drawn) {
                if (cache.DrawnImage(key).isNull())
                    return false;
            }
            QCoreApplication::processEvents();
        }
        return true;
    };
    // The names whose pixmaps hold their pictures.
    const auto shown = [&] {
        QString held;
        for (auto it = pixmaps.cbegin(); it != pixmaps.cend(); ++it) {
            if (!it.value()->isNull())
                held += it.key();
        }
        std::sort(held.begin(), held.end());
        return held;
    };
    QVERIFY(get("a"));
    QVERIFY(get("b"));
    QVERIFY(frames(2, {"a.png", "b.png"}));
    QVERIFY(get("c"));
    QCOMPARE(shown(), QStringLiteral("abc")); // a and b shown, c just got: kept over the bound
    QVERIFY(frames(2, {"b.png", "c.png"}));
    QCOMPARE(shown(), QStringLiteral("bc")); // a was not drawn in the last two frames
    QVERIFY(get("d"));
    QVERIFY(frames(2, {"c.png", "d.png"}));
    QCOMPARE(shown(), QStringLiteral("cd"));
    QVERIFY(get("a"));
    QCOMPARE(shown(), QStringLiteral("acd"));
    QCOMPARE(pixmaps.value("a")->toImage().pixel(1, 1), QColor::fromHsv(0, 255, 255).rgb());
    auto *added = new QPixmap(64, 64); // owned by the cache from here
    added->fill(Qt::black);
    cache.AddImage(added, QStringLiteral("Added"));
    pixmaps.insert("+", added);
    QVERIFY(frames(2, {"a.png", "added"}));
    QCOMPARE(shown(), QStringLiteral("+a")); // c and d went, the oldest first; the added stays
    QVERIFY(frames(1, {"b.png"}));               // drawn again: loaded again
    QCOMPARE(pixmaps.value("b")->toImage().pixel(1, 1), QColor::fromHsv(90, 255, 255).rgb());
    QVERIFY(frames(2, {"b.png", "added"}));
    QCOMPARE(shown(), QStringLiteral("+b"));
    QVERIFY(MessageBoxes::records().empty()); // nothing let go is reported as missing

    // Every entry is still held with its count, let go or not.
    for (const QString &name : names) {
        QString key = name + ".png";
        for (int i = 0; i < gets.value(name); ++i) {
            QVERIFY(cache.HasImage(key));
            cache.RemoveImage(key);
        }
        QVERIFY(!cache.HasImage(key));
    }
}

void tst_CoreResources::soundOpenedAtOnceAndClosedWithLastReference()
{
    QVERIFY(writeFile(QStringLiteral("sounds/Tap.wav"), "RIFF....WAVE"));
    const int openBefore = ShellSound::openHandles();
    {
        ResourceManager cache;
        QString name = QStringLiteral("sounds/Tap.WAV");
        Sound *sound = cache.GetSound(name);
        QCOMPARE(name, QStringLiteral("sounds/tap.wav"));
        QVERIFY(sound && !sound->isNull() && sound->handle != 0);
        QCOMPARE(sound->path, appFile(QStringLiteral("sounds/Tap.wav")));
        QCOMPARE(int(soundCalls(ShellSound::Open).size()), 1);

        QString asked = QStringLiteral("SOUNDS/TAP.wav");
        QVERIFY(cache.HasSound(asked));
        QCOMPARE(asked, QStringLiteral("sounds/tap.wav"));
        QCOMPARE(cache.GetSound(asked), sound);
        QCOMPARE(int(soundCalls(ShellSound::Open).size()), 1);

        // Played without waiting, then given back: the last reference closes it at once.
        sound->playAsync();
        const HANDLE handle = sound->handle;
        cache.RemoveSound(asked);
        QVERIFY(soundCalls(ShellSound::Close).empty());
        cache.RemoveSound(asked);
        QVERIFY(!cache.HasSound(asked));
        const auto calls = ShellSound::records();
        QCOMPARE(int(calls.size()), 3);
        QCOMPARE(calls[1].call, ShellSound::PlayAsync);
        QCOMPARE(calls[2].call, ShellSound::Close);
        QCOMPARE(calls[2].handle, handle);
        cache.RemoveSound(asked); // not held: nothing
        QCOMPARE(int(ShellSound::records().size()), 3);
    }
    QCOMPARE(ShellSound::openHandles(), openBefore);
    QVERIFY(MessageBoxes::records().empty());
}

void tst_CoreResources::missingAndUnopenableSounds()
{
    QVERIFY(writeFile(QStringLiteral("sounds/empty.wav"), QByteArray()));
    ResourceManager cache;
    QString missingName = QStringLiteral("sounds/Gone.wav");
    Sound *missing = cache.GetSound(missingName);
    QVERIFY(missing && missing->isNull() && missing->handle == 0);
    auto boxes = MessageBoxes::records();
    QCOMPARE(int(boxes.size()), 1);
    QCOMPARE(boxes[0].title, std::string("Sound Error"));
    QCOMPARE(boxes[0].text, std::string("Could not load sounds/gone.wav"));

    // A file that exists but cannot be opened is not reported and stays silent.
    QString emptyName = QStringLiteral("sounds/empty.wav");
    Sound *empty = cache.GetSound(emptyName);
    QVERIFY(empty && !empty->isNull() && empty->handle == 0);
    QCOMPARE(int(MessageBoxes::records().size()), 1);

    missing->playAsync();
    empty->playAsync();
    QVERIFY(soundCalls(ShellSound::PlayAsync).empty());
    QVERIFY(missing->handle == 0 && empty->handle == 0);
}

void tst_CoreResources::soundPlaysSynchronouslyByPath()
{
    QVERIFY(writeFile(QStringLiteral("sounds/bell.wav"), "RIFF....WAVE"));
    Sound sound(appFile(QStringLiteral("sounds/bell.wav")), false);
    QCOMPARE(sound.handle, HANDLE(0));
    sound.play();
    const auto calls = soundCalls(ShellSound::PlaySync);
    QCOMPARE(int(calls.size()), 1);
    QCOMPARE(QString::fromStdString(calls[0].path), appFile(QStringLiteral("sounds/bell.wav")));
    QCOMPARE(calls[0].result, LONG(0));
    QCOMPARE(sound.handle, HANDLE(0));
}

// A sound file is looked at once, on the file opened without waiting: one that turned into
// a FIFO after a look at the path held the caller in open() for good. One past the bound
// is not opened (the file is sparse); one at the bound is.
void tst_CoreResources::soundFileLookedAtOnce()
{
    const std::string race = QFile::encodeName(appFile(QStringLiteral("race.wav"))).toStdString();
    SwapRace swaps(appFile(QStringLiteral("race.wav")), "RIFF....WAVE");
    QVERIFY(swaps.isMade());
    int opened = 0;
    QVERIFY(swaps.run(3000, [&] {
        HANDLE handle = 0;
        if (ShellSound::open(race, &handle) == 0) {
            ++opened;
            ShellSound::close(handle);
        }
        ShellSound::playSync(race, 0);
    }));
    QVERIFY(opened > 0);

    const std::string big = QFile::encodeName(appFile(QStringLiteral("big.wav"))).toStdString();
    for (const size_t size : {ShellSound::MaxFileSize, ShellSound::MaxFileSize + 1}) {
        QVERIFY(writeFile(QStringLiteral("big.wav"), "RIFF....WAVE"));
        QVERIFY(QFile::resize(appFile(QStringLiteral("big.wav")), qint64(size)));
        HANDLE handle = 0;
        QCOMPARE(ShellSound::open(big, &handle) == 0, size == ShellSound::MaxFileSize);
        QCOMPARE(ShellSound::playSync(big, 0) == 0, size == ShellSound::MaxFileSize);
        if (handle)
            ShellSound::close(handle);
    }
}

void tst_CoreResources::clickSoundCache()
{
    QFile click(QStringLiteral(KESTROX_SOURCE_DIR "/appdir/sounds/click.wav"));
    QVERIFY(click.open(QIODevice::ReadOnly));
    QVERIFY(writeFile(QStringLiteral("sounds/click.wav"), click.readAll()));
    QVERIFY(writeFile(QStringLiteral("Sounds/Tap.wav"), "RIFF....WAVE"));

    RenderEngine engine;
    QVERIFY(MessageBoxes::records().empty());
    ResourceManager *cache = engine.getResourceManager();
    QString clickName = QStringLiteral("sounds/click.wav");
    QVERIFY(cache->HasSound(clickName));

    // A relative name is made absolute and lower-cased; twice is once.
    engine.cacheSound(QStringLiteral("sounds/Tap.wav"));
    engine.cacheSound(QStringLiteral("sounds/Tap.wav"));
    QString tapName = (appDir.path() + QStringLiteral("/sounds/tap.wav")).toLower();
    QVERIFY(cache->HasSound(tapName));
    QVERIFY(!cache->GetSound(tapName)->isNull()); // found on disk ignoring case
    cache->RemoveSound(tapName);

    // Switched off, every cached sound goes back (and closes); switched on, it is opened again.
    const int openBefore = ShellSound::openHandles();
    engine.setPlaySounds(false);
    engine.setPlaySounds(false);
    QVERIFY(!engine.playSounds());
    QVERIFY(!cache->HasSound(clickName));
    QVERIFY(!cache->HasSound(tapName));
    QCOMPARE(ShellSound::openHandles(), openBefore - 2);
    engine.setPlaySounds(true);
    QVERIFY(cache->HasSound(clickName));
    QVERIFY(cache->HasSound(tapName));
    QCOMPARE(ShellSound::openHandles(), openBefore);
    // One reference each: one removal frees them.
    QString clickCopy = clickName;
    cache->RemoveSound(clickCopy);
    QVERIFY(!cache->HasSound(clickName));
    cache->GetSound(clickCopy);

    engine.Unload();
    QVERIFY(!cache->HasSound(clickName));
    QVERIFY(!cache->HasSound(tapName));
    QVERIFY(MessageBoxes::records().empty());
}

void tst_CoreResources::missingClickSoundReportedAtStartUp()
{
    RenderEngine engine;
    const auto boxes = MessageBoxes::records();
    QCOMPARE(int(boxes.size()), 1);
    QCOMPARE(boxes[0].title, std::string("Sound Error"));
    QCOMPARE(boxes[0].text, std::string("Could not load sounds/click.wav"));
}

QTEST_MAIN(tst_CoreResources)
#include "tst_CoreResources.moc"
