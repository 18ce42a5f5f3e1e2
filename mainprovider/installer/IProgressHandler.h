#pragma once

// What the installer reports its progress to, in percent. The installer's operations take
// a pointer that may be null; they never own or delete the handler.
class IProgressHandler
{
public:
    virtual void onprogress(int percent) = 0;

protected:
    ~IProgressHandler() = default;
};
