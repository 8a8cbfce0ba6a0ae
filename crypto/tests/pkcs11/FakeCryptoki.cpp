// A stand-in Cryptoki module for the module-list tests: it records its entry points and its unloading,
// one line each, in the file named by ZV_FAKE_CRYPTOKI_LOG.
#include <cstdio>
#include <cstdlib>

namespace {

void Record(const char* what)
{
    const char* path = std::getenv("ZV_FAKE_CRYPTOKI_LOG");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", what);
        std::fclose(f);
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) unsigned long C_Initialize(void* args)
{
    Record(args ? "C_Initialize(args)" : "C_Initialize(NULL)");
    const char* fail = std::getenv("ZV_FAKE_CRYPTOKI_INIT_RV");
    return fail ? std::strtoul(fail, nullptr, 0) : 0;
}

extern "C" __attribute__((visibility("default"))) unsigned long C_Finalize(void* reserved)
{
    Record(reserved ? "C_Finalize(args)" : "C_Finalize(NULL)");
    return 0;
}

__attribute__((destructor)) static void Unloaded()
{
    Record("unloaded");
}
