// Fuzz target of the installer's ZIP reader: the input is opened as an archive in memory;
// every entry is listed, "manifest.xml" is looked up, and each entry is extracted to
// memory, to a descriptor and to a file under a fresh scratch base, as the installer
// extracts packages. Anything that appears beside the base, or any link made inside it,
// aborts the run.
#include "ArchiveHandle.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// One scratch folder per process, removed at exit; kept on the heap so that it outlives
// the exit handler.
const fs::path &scratchRoot()
{
    static const fs::path *root = [] {
        std::string pattern = (fs::temp_directory_path() / "kx-fuzz-zip-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        auto *path = new fs::path(pattern);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(scratchRoot(), ec);
        });
        return path;
    }();
    return *root;
}

void checkNothingEscaped(const fs::path &scratch)
{
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(scratch, ec)) {
        if (e.path().filename() != "base") {
            std::fprintf(stderr, "escaped the base: %s\n", e.path().c_str());
            std::abort();
        }
    }
    for (auto it = fs::recursive_directory_iterator(scratch / "base", ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ec)
            break;
        if (it->is_symlink(ec)) {
            std::fprintf(stderr, "link made: %s\n", it->path().c_str());
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    ArchiveHandle *h = archiveOpenMemory(data, size, nullptr);
    if (!h)
        return 0;
    const fs::path scratch = scratchRoot() / "run";
    std::error_code ec;
    fs::remove_all(scratch, ec);
    fs::create_directories(scratch / "base", ec);
    archiveSetBaseDirectory(h, (scratch / "base").u16string());

    ArchiveEntry count;
    archiveGetEntry(h, -1, &count);
    int index = -1;
    ArchiveEntry found;
    archiveFindEntry(h, u"manifest.xml", true, &index, &found);

    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::vector<unsigned char> buffer(4096);
    for (int i = 0; i < count.index; ++i) {
        ArchiveEntry e;
        if (archiveGetEntry(h, i, &e) != ArchiveSuccess)
            continue;
        ArchiveResult r = ArchiveMoreData;
        for (int chunks = 0; r == ArchiveMoreData && chunks < 4096; ++chunks)
            r = archiveExtractToMemory(h, i, buffer.data(), buffer.size());
        if (devNull >= 0)
            archiveExtractToHandle(h, i, devNull);
        archiveExtractToFile(h, i, e.name);
    }
    if (devNull >= 0)
        ::close(devNull);
    archiveClose(h);
    checkNothingEscaped(scratch);
    fs::remove_all(scratch, ec);
    return 0;
}
