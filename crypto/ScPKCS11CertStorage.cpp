/*
 * Keeps a registry of Cryptoki libraries opened with dlopen, one reference-counted entry per file
 * name. LoadModule and UnloadModule search the list and change the counts under its lock_, so two
 * threads loading the same name share one entry. The process-wide list has a separate mutex, which
 * guards its creation and release but not its use. A module pointer stays valid until the
 * UnloadModule call that drops the last reference; GetModule adds none.
 */
#include "crypto/ScPKCS11CertStorage.h"

#include <dlfcn.h>

using zv::TScLockSection;

namespace {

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
    // UnloadModule drops one reference per call, so a module loaded three times takes three passes
    // before GetModule(0) moves on.
    while (TScPKCS11Module* m = GetModule(0))
        UnloadModule(m);
}

TScPKCS11Module* TScPKCS11ModuleList::LoadModule(const std::string& FileName)
{
    TScLockSection section(*lock_, true);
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
        TScLockSection section(*lock_, true);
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
        // The handle is copied out because erase frees Module. dlclose comes last, after
        // C_Finalize, whose code lives in that library, and after the lock is released.
        handle = Module->Handle;
        modules_.erase(modules_.begin() + std::ptrdiff_t(i));
    }
    if (handle)
        dlclose(handle);
}

int TScPKCS11ModuleList::Count()
{
    TScLockSection section(*lock_, true);
    return int(modules_.size());
}

TScPKCS11Module* TScPKCS11ModuleList::GetModule(int Index)
{
    TScLockSection section(*lock_, true);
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
    // Declared outside the guarded block, so the old list is destroyed, and its modules finalised,
    // after the mutex is free again.
    std::unique_ptr<TScPKCS11ModuleList> old;
    {
        std::lock_guard<std::mutex> guard(GlobalListMutex());
        old = std::move(GlobalList());
    }
}
