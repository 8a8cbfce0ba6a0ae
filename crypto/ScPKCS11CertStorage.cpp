#include "crypto/ScPKCS11CertStorage.h"

#include <dlfcn.h>

namespace {

// Write section of the list's lock for one scope.
class WriteSection {
public:
    explicit WriteSection(TScSharedResource& Lock) : lock_(Lock) { lock_.WaitToWrite(); }
    ~WriteSection() { lock_.Done(); }
    WriteSection(const WriteSection&) = delete;
    WriteSection& operator=(const WriteSection&) = delete;

private:
    TScSharedResource& lock_;
};

std::unique_ptr<TScPKCS11ModuleList>& GlobalList()
{
    static std::unique_ptr<TScPKCS11ModuleList> list;
    return list;
}

std::mutex& GlobalListMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

TScPKCS11ModuleList::TScPKCS11ModuleList() : lock_(std::make_unique<TScSharedResource>()) {}

TScPKCS11ModuleList::~TScPKCS11ModuleList()
{
    while (TScPKCS11Module* m = GetModule(0))
        UnloadModule(m);
}

TScPKCS11Module* TScPKCS11ModuleList::LoadModule(const std::string& FileName)
{
    WriteSection section(*lock_);
    for (const auto& m : modules_)
        if (m->FileName == FileName) {
            ++m->RefCount;
            return m.get();
        }
    void* handle = dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    auto init = reinterpret_cast<TCryptokiInitFinal>(dlsym(handle, "C_Initialize"));
    if (!init) {
        dlclose(handle);
        return nullptr;
    }
    auto m = std::make_unique<TScPKCS11Module>();
    m->FileName = FileName;
    m->Handle = handle;
    m->RefCount = 1;
    m->C_Finalize = reinterpret_cast<TCryptokiInitFinal>(dlsym(handle, "C_Finalize"));
    // Only a module we initialised is ours to finalise (CKR_OK is 0).
    m->Initialized = init(nullptr) == 0;
    modules_.push_back(std::move(m));
    return modules_.back().get();
}

void TScPKCS11ModuleList::UnloadModule(TScPKCS11Module* Module)
{
    void* handle = nullptr;
    {
        WriteSection section(*lock_);
        std::size_t i = 0;
        while (i < modules_.size() && modules_[i].get() != Module)
            ++i;
        if (i == modules_.size())
            return;
        if (--Module->RefCount > 0)
            return;
        if (Module->Initialized) {
            Module->Sessions.clear();
            if (Module->C_Finalize)
                Module->C_Finalize(nullptr);
            Module->Initialized = false;
        }
        handle = Module->Handle;
        modules_.erase(modules_.begin() + std::ptrdiff_t(i));
    }
    if (handle)
        dlclose(handle);
}

int TScPKCS11ModuleList::Count()
{
    WriteSection section(*lock_);
    return int(modules_.size());
}

TScPKCS11Module* TScPKCS11ModuleList::GetModule(int Index)
{
    WriteSection section(*lock_);
    if (Index < 0 || std::size_t(Index) >= modules_.size())
        return nullptr;
    return modules_[std::size_t(Index)].get();
}

TScPKCS11ModuleList& PKCS11ModuleList()
{
    std::lock_guard<std::mutex> guard(GlobalListMutex());
    auto& list = GlobalList();
    if (!list)
        list = std::make_unique<TScPKCS11ModuleList>();
    return *list;
}

void ReleasePKCS11ModuleList()
{
    std::unique_ptr<TScPKCS11ModuleList> old;
    {
        std::lock_guard<std::mutex> guard(GlobalListMutex());
        old = std::move(GlobalList());
    }
}
