#pragma once

#include <QMutex>
#include <QString>

// The outside music player S2P, which this system does not contain. It is found by its
// main window's title "S2P", takes its commands as WM_COMMAND posted to that window, and
// publishes what it plays under HKEY_CURRENT_USER "Software\B_X\S2P". When it has no
// window, play/pause starts it: from the program files folder ("S2P/s2p.exe"), else
// through a shortcut "s2p.lnk" in the Windows folder or the application directory.
class MusicPlayer
{
public:
    enum Command { PlayPause = 301, Next = 302, Previous = 303 };

    struct Status
    {
        bool playing = false; // "Status" could be read and is 0
        QString title;        // "CurrentTitle", empty when it cannot be read
        QString album;        // "CurrentAlbum", empty when it cannot be read
    };

    // Posts the command to the player's window, without waiting. Without a window,
    // PlayPause starts the player instead and the others do nothing.
    static void send(Command command);
    static Status status();

private:
    // Starts the player, finding its program first when it was not found yet; returns
    // the program, empty when there is none (the caller says so, once the lock is free).
    static QString start();

    static QMutex lock;        // makes a send and a start one step
    static QString playerPath; // the player's program once found; empty before
};
