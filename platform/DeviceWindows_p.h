#pragma once

// What the source files of DeviceWindows share inside the library: the layout of the
// window table, this process's side of the window system, exclusive access to the table
// and the delivery of messages to a window's owner. Not exported.

#include "DeviceWindows.h"
#include "WindowSystem_p.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace WindowSystem {


const std::int32_t Desktop = 1;
const std::int32_t FirstHandle = 0x100;
const std::uint32_t Capacity = 1024;
const std::uint32_t Version = 3;
const char Magic[8] = {'K', 'X', 'W', 'I', 'N', 'T', 'B', 'L'};
const int MaxDepth = 64;                      // guards walks up the parent chain
// Coordinates and sizes stay within this bound either way, whatever another process wrote
// into the table, so that rectangles and their differences fit in a LONG.
const std::int64_t CoordinateBound = std::int64_t(1) << 29;

struct TableHeader
{
    char magic[8];
    std::uint32_t version;
    std::uint32_t capacity;
    std::uint32_t entrySize;
    std::int32_t nextHandle;
    std::int32_t foreground;
    std::int32_t focus;
    char reserved[32];
};

struct TableEntry
{
    std::int32_t handle; // 0: free slot
    std::int32_t ownerPid;
    std::uint64_t ownerStart; // the owner's start time, tells a reused pid apart
    std::uint64_t ownerThread; // a thread number inside the owner process
    char className[64];
    std::int32_t parent;
    std::int32_t style;
    std::int32_t x; // relative to the parent
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
    std::uint8_t visible;
    std::uint8_t enabled;
    std::uint8_t reserved[2];
    std::int32_t menuBar;
    std::uint64_t nativeId;
    char title[256]; // the window's text, UTF-8, zero-terminated
};

// The entries start at the first offset after the header that suits their 64-bit fields.
const size_t EntriesOffset = (sizeof(TableHeader) + alignof(TableEntry) - 1) / alignof(TableEntry) * alignof(TableEntry);
const size_t TableSize = EntriesOffset + Capacity * sizeof(TableEntry);

struct LocalWindow
{
    DeviceWindows::WindowProc proc;
    std::uint64_t thread = 0;
    bool destroying = false;
};

// This process's side of the window system.
struct Local
{
    std::mutex mutex;
    std::map<std::string, DeviceWindows::WindowProc> classes; // by lower-case name
    std::map<HWND, LocalWindow> windows;
    std::map<std::uint64_t, std::shared_ptr<ThreadQueue>> queues;
    bool receiverStarted = false;
    std::string socketPath;

    // The mapped table.
    std::mutex tableMutex;
    std::string tablePath;
    int tableFd = -1;
    void *tableMap = nullptr;
};

// This process's side, made once and never destroyed.
Local &local();

// Coordinates and sizes kept within CoordinateBound.
std::int32_t boundCoordinate(std::int64_t v);
std::int32_t boundSize(std::int64_t v);
// The class name of an entry: the field need not end in a NUL when another process wrote it.
std::string entryClassName(const TableEntry &e);
// The title of an entry, read within its field as the class name is.
std::string entryTitle(const TableEntry &e);
std::string lowerCase(std::string s);
// A number of the calling thread, unique within this process.
std::uint64_t currentThreadNumber();
// This process's start time, as processStart() reads it.
std::uint64_t ownStart();

// Exclusive access to the table for the lifetime of the object.
class TableAccess
{
public:
    TableAccess();
    ~TableAccess();
    TableAccess(const TableAccess &) = delete;
    TableAccess &operator=(const TableAccess &) = delete;

    bool valid() const { return ok; }
    // The caller changed the table: watches hear of it when the access ends.
    void changed() { dirty = true; }
    TableHeader &header() { return *static_cast<TableHeader *>(local().tableMap); }
    TableEntry *entries()
    {
        return reinterpret_cast<TableEntry *>(static_cast<char *>(local().tableMap) + EntriesOffset);
    }

    // The live entry of a window; an entry of a dead process is dropped on the way.
    TableEntry *find(HWND hwnd);

    // Every live entry, in handle order (creation order).
    std::vector<TableEntry *> all();

    TableEntry *allocate();

    void remove(TableEntry &e);

    // Screen position of a window: its own offset plus those of its ancestors (summed in a
    // wide type: the table may hold anything).
    void screenOrigin(const TableEntry &e, std::int64_t &x, std::int64_t &y);

    bool isAncestor(HWND ancestor, HWND hwnd);

private:
    // Maps the table of the current device folder (again, when a test switched folders).
    bool attach();

    // A table file replaced or cut short by something else is not touched (a mapped page
    // beyond the end of the file would crash the process).
    bool checkLayout();

    std::lock_guard<std::mutex> lock;
    bool ok = false;
    bool dirty = false; // the table was changed through this access
};


// Opens this process's socket and starts the thread that receives messages from other
void ensureReceiver();

struct Owner
{
    int pid = 0;
    std::uint64_t thread = 0;
};

// The owner of a window; false when the window is not in the table.
bool ownerOf(HWND hwnd, Owner &owner);
bool isCallingThread(const Owner &owner);
// Puts a message on the owning thread's queue, in this process or another.
bool post(const Owner &owner, const MSG &msg);
// Runs the procedure of a window of this process; 0 for a window that is not here.
LRESULT callProcedure(const MSG &msg);
void forgetLocalWindow(HWND hwnd);

// Runs `use` on the live entry of hwnd; false when there is none. With `Change`, watches
// hear of it when the entry really changed.
template<bool Change = false, typename Use>
bool withEntry(HWND hwnd, Use use)
{
    TableAccess t;
    TableEntry *e = t.find(hwnd);
    if (!e)
        return false;
    if constexpr (Change) {
        const TableEntry before = *e;
        use(*e);
        if (std::memcmp(&before, e, sizeof before) != 0)
            t.changed();
    } else {
        use(*e);
    }
    return true;
}

template<typename Change>
bool changeEntry(HWND hwnd, Change change)
{
    return withEntry<true>(hwnd, change);
}

} // namespace WindowSystem
