#include "PocketOutlook.h"

#include "CommandArguments.h"
#include "ContactSelector.h"
#include "DateTimePicture.h"
#include "DeviceWindows.h"
#include "FileSelector.h"
#include "FunctionArguments.h"
#include "IApplication.h"
#include "KSImage.h"
#include "MessageBoxes.h"
#include "PictureReader.h"
#include "PimDate.h"
#include "PimItems.h"
#include "PimStore.h"
#include "PlainValue.h"
#include "ScriptCallback.h"
#include "ShellIcons.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QImage>
#include <QMutexLocker>
#include <QPainter>
#include <QPixmap>
#include <QVariantList>

#include <cmath>

namespace {

const char *const PoomWindowClass = "KSCMDPROV_MSGWND";
const char *const NoPoomText = QT_TRANSLATE_NOOP("KSCommandProvider", "Could not access Pocket Outlook.");

// The folders scripts subscribe to, by their exact names.
struct PoomFolder
{
    const char *name;
    const char *event;
    int folder;
};
const PoomFolder poomFolders[] = {{"Contacts", "POOMContactsChanged", PimStore::Contacts},
                                  {"Tasks", "POOMTasksChanged", PimStore::Tasks},
                                  {"Appointments", "POOMAppointmentsChanged", PimStore::Calendar}};

// False, after the "Error" box, when there is no logon or the arguments do not fit.
// `args`: the call's record, or the plain form of its arguments.
template<typename Arguments>
bool poomReady(const PimStore *store, const Arguments &args, const char *command, int minCount, int maxCount,
               std::initializer_list<CommandArguments::Kind> kinds)
{
    if (!store) {
        CommandArguments::showError(command, NoPoomText);
        return false;
    }
    if (!CommandArguments::matches(args, minCount, maxCount, kinds)) {
        CommandArguments::showInvalid(command);
        return false;
    }
    return true;
}

// A date number in a date picture ("MM/dd/yyyy") or a time picture ("HH:mm") of the
// phone's formatting; empty for an item without that date. Each part that would not fit
// the platform's 100 characters is left empty.
QString formatDate(bool has, double date, const QString &datePicture, const QString &timePicture = QString())
{
    if (!has)
        return QString();
    const PimDate::Parts p = PimDate::toParts(date);
    const QDateTime when(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second));
    const auto part = [&when](const QString &picture) {
        const QString text = DateTimePicture::format(when, picture);
        return text.size() >= 100 ? QString() : text;
    };
    if (timePicture.isNull())
        return part(datePicture);
    return part(datePicture) + QLatin1Char(' ') + part(timePicture);
}

} // namespace

std::shared_ptr<PimStore> PocketOutlook::pimStore() const
{
    return std::atomic_load(&pim);
}

void PocketOutlook::InitPOOM(IApplication *app)
{
    QMutexLocker locker(&lock);
    application = app;
    std::atomic_store(&pim, std::shared_ptr<PimStore>());
    contactsSubscribers = tasksSubscribers = appointmentsSubscribers = 0;
    const DeviceWindows::WindowProc proc = [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        return windowProc(hwnd, message, wParam, lParam);
    };
    DeviceWindows::registerClass(PoomWindowClass, proc);
    window = DeviceWindows::createWindow(PoomWindowClass, 0, 0, 0, 0, 0, 0, proc);
    auto fresh = std::make_unique<PimStore>();
    if (window && fresh->logon(window)) {
        std::atomic_store(&pim, std::shared_ptr<PimStore>(std::move(fresh)));
        return;
    }
    // Without the store every Pocket Outlook command says that it cannot be reached.
    if (window)
        DeviceWindows::destroyWindow(window);
    window = 0;
    DeviceWindows::unregisterClass(PoomWindowClass);
}

void PocketOutlook::DeInitPOOM()
{
    QMutexLocker locker(&lock);
    // A command still reading the store keeps it until it ends; logged off, it finds no items.
    if (const std::shared_ptr<PimStore> held = std::atomic_exchange(&pim, std::shared_ptr<PimStore>()))
        held->logoff();
    if (window) {
        DeviceWindows::destroyWindow(window);
        DeviceWindows::unregisterClass(PoomWindowClass);
        window = 0;
    }
}

LRESULT PocketOutlook::windowProc(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    int kind;
    switch (message) {
    case PimStore::WM_PIM_ITEM_CREATED:
        kind = 0;
        break;
    case PimStore::WM_PIM_ITEM_CHANGED:
        kind = 1;
        break;
    case PimStore::WM_PIM_ITEM_DELETED:
        kind = 2;
        break;
    default:
        return 0;
    }
    // Another folder number gives an empty event name, which no handler can take.
    QString event;
    for (const PoomFolder &f : poomFolders) {
        if (f.folder == static_cast<int>(lParam))
            event = QLatin1String(f.event);
    }
    application->RaiseEvent(event, {QScriptValue(kind), QScriptValue(static_cast<int>(wParam))});
    return 0;
}

void PocketOutlook::selectContact(FunctionArguments *args)
{
    using A = CommandArguments;
    const std::shared_ptr<PimStore> store = pimStore();
    if (!poomReady(store.get(), args, "selectContact", 2, 2, {A::Object, A::Function}))
        return;
    const QScriptValue thisObj = args->at(0);
    const QScriptValue callback = args->at(1);
    // No lock is held while the picker is open: a script it lets run may use Pocket
    // Outlook too, and the command thread never waits for it.
    int oid = 0;
    {
        ContactSelector selector(nullptr);
        selector.show(store.get());
        oid = selector.selectedOid;
    }
    ScriptCallback::call(thisObj, callback, {oid});
}

void PocketOutlook::contactInfo(FunctionArguments *args)
{
    using A = CommandArguments;
    const QVariantList &a = args->plain;
    const std::shared_ptr<PimStore> store = pimStore();
    if (!poomReady(store.get(), a, "contactInfo", 3, 3, {A::Number, A::Object, A::Function}))
        return;
    PimItem contact;
    if (!store->itemFromOid(PimStore::Contacts, PlainValue::toInt32(a.at(0)), contact)) {
        ScriptCallback::callPlain(a.at(1), a.at(2), {QString()});
        return;
    }
    const auto text = [](const std::string &s) { return QVariant(QString::fromStdString(s)); };
    ScriptCallback::callPlain(a.at(1), a.at(2),
                              {text(contact.firstName), text(contact.lastName), text(contact.mobile),
                               text(contact.home.empty() ? contact.home2 : contact.home),
                               text(contact.business.empty() ? contact.business2 : contact.business)});
}

void PocketOutlook::poomEventSuscribe(FunctionArguments *args)
{
    subscription(args, true);
}

void PocketOutlook::poomEventUnSuscribe(FunctionArguments *args)
{
    subscription(args, false);
}

void PocketOutlook::subscription(FunctionArguments *args, bool subscribe)
{
    using A = CommandArguments;
    const char *command = subscribe ? "poomEventSuscribe" : "poomEventUnSuscribe";
    const std::shared_ptr<PimStore> store = pimStore();
    const bool fits = subscribe ? poomReady(store.get(), args, command, 3, 3, {A::QObject, A::Function, A::String})
                                : poomReady(store.get(), args, command, 2, 2, {A::QObject, A::String});
    if (!fits)
        return;
    // The lock keeps the counts and the folders' modes in step with each other.
    QMutexLocker locker(&lock);
    // Folder names are exact; another name registers under the empty event name and
    // changes no count. Any unsubscription lowers the count, whoever subscribed.
    const QString name = args->at(subscribe ? 2 : 1).toString();
    QString event;
    for (const PoomFolder &f : poomFolders) {
        if (name != QLatin1String(f.name))
            continue;
        event = QLatin1String(f.event);
        int &count = f.folder == PimStore::Contacts ? contactsSubscribers
            : f.folder == PimStore::Tasks          ? tasksSubscribers
                                                   : appointmentsSubscribers;
        if (subscribe) {
            if (++count == 1)
                store->setFolderNotifications(f.folder, PimStore::PIMFOLDERNOTIFICATION_REMOTE);
        } else if (count >= 1) {
            if (--count == 0)
                store->setFolderNotifications(f.folder, PimStore::PIMFOLDERNOTIFICATION_OFF);
        }
    }
    locker.unlock();
    if (subscribe)
        application->registerEventHandler(args->at(0), args->at(1), event);
    else
        application->unregisterEventHandler(args->at(0), event);
}

void PocketOutlook::getAppointments(FunctionArguments *args)
{
    using A = CommandArguments;
    const QVariantList &a = args->plain;
    if (!A::check(a, "getAppointments", 2, 5, {A::Object, A::Function}))
        return;
    const int count = a.size();
    const int maximum = count >= 3 && PlainValue::isNumber(a.at(2)) ? PlainValue::toInt32(a.at(2)) : 10;
    const QString datePicture =
        count >= 4 && PlainValue::isString(a.at(3)) ? a.at(3).toString() : QStringLiteral("MM/dd/yyyy");
    const QString timePicture =
        count >= 5 && PlainValue::isString(a.at(4)) ? a.at(4).toString() : QStringLiteral("HH:mm");

    const std::shared_ptr<PimStore> store = pimStore();
    if (!store) {
        A::showError("getAppointments", NoPoomText);
        return;
    }
    QVariantList entries;
    const std::string now = QString::number(PimDate::now(), 'f', 2).toStdString();
    const std::string probe = "[Start] >= <" + now + " OR ([IsRecurring] = TRUE AND [End] > <" + now + ")";
    PimItems all;
    PimItems probed;
    if (store->items(PimStore::Calendar, all) && all.restrict(probe, probed) && probed.count() > 0) {
        const int n = probed.count();
        PimItems coming;
        all.setIncludeRecurrences(true);
        if (all.restrict("[Start] >= <" + now, coming) && coming.sort("Start", false)) {
            // Single appointments end the list after the n the probe counted; once a
            // recurring one is met, its occurrences run on up to the maximum. The
            // entries of one appointment share its subject's text.
            bool recurringMet = false;
            QHash<int, QString> subjects;
            for (int i = 1; i <= maximum; ++i) {
                if (!recurringMet && i == n + 1)
                    break;
                PimItem appointment;
                if (!coming.item(i, appointment))
                    break;
                if (appointment.recurring)
                    recurringMet = true;
                auto subject = subjects.find(appointment.oid);
                if (subject == subjects.end())
                    subject = subjects.insert(appointment.oid, QString::fromStdString(appointment.subject));
                entries << QVariantMap{
                    {QStringLiteral("subject"), *subject},
                    {QStringLiteral("startDate"), formatDate(true, appointment.start, datePicture, timePicture)}};
            }
        }
    }
    ScriptCallback::callPlain(a.at(0), a.at(1), {QVariant(entries)});
}

void PocketOutlook::getTasks(FunctionArguments *args)
{
    using A = CommandArguments;
    const QVariantList &a = args->plain;
    if (!A::check(a, "getTasks", 2, 6, {A::Object, A::Function}))
        return;
    const int count = a.size();
    const QString filter = count >= 3 && PlainValue::isString(a.at(2)) ? a.at(2).toString() : QString();
    const int mode = filter == QLatin1String("Overdued") ? 1 : filter == QLatin1String("NotDued") ? 2 : 0;
    const int maximum = count >= 4 && PlainValue::isNumber(a.at(3)) ? PlainValue::toInt32(a.at(3)) : 100;
    const QString datePicture =
        count >= 5 && PlainValue::isString(a.at(4)) ? a.at(4).toString() : QStringLiteral("MM/dd/yyyy");
    const bool byStart = count == 6 && PlainValue::isBool(a.at(5)) ? a.at(5).toBool() : true;

    const std::shared_ptr<PimStore> store = pimStore();
    if (!store) {
        A::showError("getTasks", NoPoomText);
        return;
    }
    QVariantList entries;
    const char *op = mode == 1 ? "<" : mode == 2 ? ">=" : "=";
    const long long today = static_cast<long long>(std::floor(PimDate::now()));
    const std::string restriction =
        std::string("[DueDate] ") + op + " <" + std::to_string(today) + ".00 AND [Complete] = FALSE";
    PimItems all;
    PimItems tasks;
    if (store->items(PimStore::Tasks, all) && all.restrict(restriction, tasks) && tasks.count() > 0
        && tasks.sort(byStart ? "StartDate" : "DueDate", !byStart)) {
        // Positions stop before the maximum: at most maximum - 1 tasks.
        for (int i = 1; i <= tasks.count() && i < maximum; ++i) {
            PimItem task;
            if (!tasks.item(i, task))
                break;
            entries << QVariantMap{{QStringLiteral("subject"), QString::fromStdString(task.subject)},
                                   {QStringLiteral("startDate"), formatDate(task.hasStart, task.start, datePicture)},
                                   {QStringLiteral("dueDate"), formatDate(task.hasDue, task.due, datePicture)}};
        }
    }
    ScriptCallback::callPlain(a.at(0), a.at(1), {QVariant(entries)});
}

// ---------------------------------------------------------------------------------------
// Contact pictures.

// The pixmap at exactly width by height.
static QPixmap scaledPicture(const QPixmap &pixmap, int width, int height)
{
    if (pixmap.isNull() || (pixmap.width() == width && pixmap.height() == height))
        return pixmap;
    if (width <= 0 || height <= 0)
        return QPixmap();
    return pixmap.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The contact's picture decoded at width by height within the picture bounds (the aspect
// ratio is not kept) and flattened onto white, in the decoded image's own pixels; a null
// pixmap when it cannot be decoded, is too large or the size is empty.
static QPixmap contactPicture(const QByteArray &bytes, int width, int height)
{
    if (width <= 0 || height <= 0)
        return QPixmap();
    QImage picture = PictureReader::read(bytes, QSize(width, height));
    if (picture.isNull())
        return QPixmap();
    if (picture.hasAlphaChannel()) {
        picture = std::move(picture).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&picture);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.fillRect(picture.rect(), Qt::white);
    }
    // The resolution a saved picture states is a new image's, not what scaling made of
    // the decoded one's.
    const QImage fresh(1, 1, QImage::Format_RGB32);
    picture.setDotsPerMeterX(fresh.dotsPerMeterX());
    picture.setDotsPerMeterY(fresh.dotsPerMeterY());
    return QPixmap::fromImage(std::move(picture).convertToFormat(QImage::Format_RGB32));
}

// Shows the picture on the image object as the shared image `name`. When the name is
// already shared, the core keeps the picture it has and this one is dropped.
static void showSharedPicture(IApplication *app, KSImage *image, const QString &name, QPixmap *pixmap)
{
    // The core's calls take the name by reference and may rewrite it: each gets a copy.
    QString key = name;
    app->CreateImageResource(pixmap, key);
    key = name;
    QPixmap *held = app->GetImageResource(key);
    key = name;
    app->RemoveResource(key);
    if (held != pixmap)
        delete pixmap;
    image->setImage(name);
    key = name;
    app->RemoveResource(key);
}

void PocketOutlook::contactImage(FunctionArguments *args)
{
    using A = CommandArguments;
    const std::shared_ptr<PimStore> store = pimStore();
    if (!poomReady(store.get(), args, "contactImage", 6, 8,
                   {A::Number, A::Number, A::Number, A::Any, A::Object, A::Function}))
        return;
    const QScriptValue target = args->at(3);
    if (args->count() == 7 || !(target.isString() || target.isQObject())) {
        A::showInvalid("contactImage");
        return;
    }
    const int oid = args->at(0).toInt32();
    const int width = args->at(1).toInt32();
    const int height = args->at(2).toInt32();
    const bool askCustom = args->count() == 8 && args->at(6).toBool();
    const QString customPath = args->count() == 8 ? args->at(7).toString() : QString();
    const QScriptValue thisObj = args->at(4);
    const QScriptValue callback = args->at(5);
    const QString name = QStringLiteral("Contact") + QString::number(oid);

    if (askCustom
        && MessageBoxes::show(std::string(),
                              QCoreApplication::translate("KSCommandProvider", "Do you want to select a custom Image?")
                                  .toStdString(),
                              MessageBoxes::Question)
            == IDYES) {
        QString chosen;
        {
            FileSelector selector(nullptr);
            selector.show(application->appPath(), true, QStringLiteral("*.jpg;*.png;*.bmp"), false, false, QString());
            chosen = selector.selectedPath;
        }
        // Only a regular file is read (a pipe would block the engine), decoded at the size
        // it is shown at, which is held to the picture bounds.
        const QSize shownSize = PictureReader::boundedSize(QSize(width, height));
        const QImage loaded = PictureReader::readFile(chosen, shownSize);
        if (!loaded.isNull()) {
            bool shown = false;
            auto *image = target.isString() ? nullptr : qobject_cast<KSImage *>(target.toQObject());
            const QPixmap picture = scaledPicture(QPixmap::fromImage(loaded), shownSize.width(), shownSize.height());
            // The file the script names is replaced only when it is a regular file: never
            // written through a link, nor into a FIFO (which would hold the GUI thread).
            if (image && !picture.isNull() && savePixmap(picture, CommandArguments::localPath(customPath), -1)) {
                showSharedPicture(application, image, name, new QPixmap(picture));
                shown = true;
            }
            ScriptCallback::call(thisObj, callback, {shown, true});
            return;
        }
    }

    // The contact's own picture, from the contacts folder.
    QByteArray bytes;
    PimItem contact;
    if (store->itemFromOid(PimStore::Contacts, oid, contact))
        bytes = QByteArray::fromStdString(contact.picture);
    bool success = false;
    auto *image = target.isString() ? nullptr : qobject_cast<KSImage *>(target.toQObject());
    if (target.isString() || image) {
        const QPixmap picture = contactPicture(bytes, width, height);
        if (!picture.isNull()) {
            if (image) {
                showSharedPicture(application, image, name, new QPixmap(picture));
                success = true;
            } else {
                success = savePixmap(picture, CommandArguments::localPath(target.toString()), 90);
            }
        }
    }
    ScriptCallback::call(thisObj, callback, {success, false});
}
