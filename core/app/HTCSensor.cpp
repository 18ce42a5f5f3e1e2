#include "HTCSensor.h"

#include "DeviceWindows.h"
#include "GSensorLibrary.h"
#include "NamedEvent.h"
#include "Registry.h"
#include "Vector.h"

namespace {

const char *const WindowClass = "KS_SENSOR_WND";
const char *const ServiceStartEvent = "HTC_GSENSOR_SERVICESTART";
const char *const ServiceKey = "Software\\HTC\\HTCSensor\\GSensor";
const char *const ServiceValue = "EventChanged";
const UINT OrientationMessage = WM_USER + 1;

// The vendor library, once loaded, stays loaded for the rest of the run.
HINSTANCE sensorLibrary = 0;
GSensorLibrary::OpenFunction sensorOpen = nullptr;
GSensorLibrary::CloseFunction sensorClose = nullptr;
GSensorLibrary::GetDataOutputFunction sensorGetDataOutput = nullptr;

// The sensor that the hidden window reports to.
HTCSensor *sensorInstance = nullptr;

LRESULT sensorWindowProc(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == OrientationMessage) {
        // The service's value carries the orientation in its low four bits.
        if (lParam == 1 && sensorInstance)
            emit sensorInstance->orientationChanged(static_cast<Orientation>(wParam & 15));
        return 0;
    }
    return 0;
}

} // namespace

HTCSensor::HTCSensor(QObject *parent) : ISensor(parent)
{
    sensorInstance = this;

    sensorLibrary = GSensorLibrary::load(GSensorLibrary::FileName);
    if (sensorLibrary) {
        sensorOpen = reinterpret_cast<GSensorLibrary::OpenFunction>(GSensorLibrary::resolve(sensorLibrary, "HTCSensorOpen"));
        sensorClose = reinterpret_cast<GSensorLibrary::CloseFunction>(GSensorLibrary::resolve(sensorLibrary, "HTCSensorClose"));
        sensorGetDataOutput = reinterpret_cast<GSensorLibrary::GetDataOutputFunction>(
            GSensorLibrary::resolve(sensorLibrary, "HTCSensorGetDataOutput"));
    }
    if (!sensorLibrary || !sensorOpen || !sensorClose || !sensorGetDataOutput) {
        if (sensorLibrary)
            GSensorLibrary::free(sensorLibrary);
        sensorLibrary = 0;
        return;
    }

    tiltSensor = sensorOpen(GSensorLibrary::TiltSensor);
    registryNotification = 0;

    DeviceWindows::registerClass(WindowClass, sensorWindowProc);
    notifyWindow = DeviceWindows::createWindow(WindowClass, 0, 0, 0, 0, 0, 0);

    // The service, when present, made its start event; signalling it asks the service to
    // report orientation changes through the registry. Without the service nothing is
    // pushed (the sensor still answers reads). Opening rather than creating the event
    // leaves no stray event behind that a later sensor would take for the service.
    const HANDLE serviceStart = NamedEvent::open(ServiceStartEvent);
    if (serviceStart) {
        NamedEvent::set(serviceStart);
        NamedEvent::close(serviceStart);
        const HWND window = notifyWindow;
        registryNotification = Registry::notify(Registry::HKEY_LOCAL_MACHINE, ServiceKey, ServiceValue, [window] {
            // Runs on the registry's notification thread: hand the value to the window's
            // thread as a message.
            Registry::Value value;
            if (Registry::value(Registry::HKEY_LOCAL_MACHINE, ServiceKey, ServiceValue, value)
                && value.type == Registry::DWord)
                DeviceWindows::postMessage(window, OrientationMessage, value.dword, 1);
        });
    }
}

HTCSensor::~HTCSensor()
{
    // The notification goes first, so that its callback cannot post to a window that is gone.
    if (registryNotification) {
        const HANDLE serviceStart = NamedEvent::open(ServiceStartEvent);
        if (serviceStart) {
            NamedEvent::set(serviceStart);
            NamedEvent::close(serviceStart);
        }
        Registry::closeNotification(registryNotification);
        registryNotification = 0;
    }
    if (tiltSensor && sensorClose)
        sensorClose(tiltSensor);
    tiltSensor = 0;
    if (notifyWindow) {
        DeviceWindows::destroyWindow(notifyWindow);
        DeviceWindows::unregisterClass(WindowClass);
        notifyWindow = 0;
    }
    if (sensorInstance == this)
        sensorInstance = nullptr;
}

bool HTCSensor::isAvailable()
{
    return sensorLibrary != 0;
}

void HTCSensor::getVector(Vector *v)
{
    if (!tiltSensor || !v)
        return;
    GSensorSample sample;
    sensorGetDataOutput(tiltSensor, &sample);
    // Readings are thousandths of the acceleration of gravity.
    v->x = sample.tiltX / 1000.0 * 9.8;
    v->y = sample.tiltY / 1000.0 * 9.8;
    v->z = sample.tiltZ / 1000.0 * 9.8;
}

double HTCSensor::reading()
{
    return -1.0;
}

Orientation HTCSensor::getOrientation()
{
    if (!tiltSensor)
        return OrientationNoSensor;
    Vector v;
    getVector(&v);
    return static_cast<Orientation>(v.orientation());
}
