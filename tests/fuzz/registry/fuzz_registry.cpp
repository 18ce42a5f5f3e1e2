// The registry file of the device folder: each input replaces "registry.reg" as another
// program would; the registry then reads every key and value it finds (to a bounded
// depth), writes one value (rewriting the whole file) and reads the result back.

#include "DeviceFolder.h"
#include "Registry.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

void replaceFile(const std::string &path, const std::uint8_t *data, std::size_t size)
{
    const std::string temp = path + ".fuzz";
    if (FILE *f = std::fopen(temp.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        std::rename(temp.c_str(), path.c_str());
    }
}

void walk(Registry::Root root, const std::string &key, int depth, int &budget)
{
    if (depth > 8 || --budget < 0)
        return;
    for (const std::string &name : Registry::valueNames(root, key)) {
        Registry::Value v;
        Registry::value(root, key, name, v);
    }
    for (const std::string &sub : Registry::subKeys(root, key))
        walk(root, key.empty() ? sub : key + "\\" + sub, depth + 1, budget);
}

void walkAll()
{
    int budget = 2000;
    for (Registry::Root root : {Registry::HKEY_CLASSES_ROOT, Registry::HKEY_CURRENT_USER, Registry::HKEY_LOCAL_MACHINE})
        walk(root, std::string(), 0, budget);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    replaceFile(DeviceFolder::file("registry.reg"), data, size);
    walkAll();
    Registry::setDWord(Registry::HKEY_LOCAL_MACHINE, "Software\\Fuzz", "Count", 7);
    walkAll();
    return 0;
}
