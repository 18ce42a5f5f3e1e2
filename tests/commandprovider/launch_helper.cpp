// A program the launch tests start: it writes its working folder and then each of its
// arguments, one per line, to the file named by KESTRO_LAUNCH_LOG (a new file renamed
// into place, so a reader never sees half of it).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

int main(int argc, char **argv)
{
    const char *log = std::getenv("KESTRO_LAUNCH_LOG");
    if (!log)
        return 1;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd))
        return 1;
    std::string text = std::string(cwd) + "\n";
    for (int i = 1; i < argc; ++i)
        text += std::string(argv[i]) + "\n";
    const std::string temp = std::string(log) + ".part";
    FILE *f = std::fopen(temp.c_str(), "w");
    if (!f)
        return 1;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return std::rename(temp.c_str(), log) == 0 ? 0 : 1;
}
