// The process-wide registry of loaded PKCS#11 (Cryptoki) libraries. The program itself loads none; a
// module that is loaded is initialised once and, when its last reference goes, finalised and closed.
#pragma once

#include "crypto/ScSharedResource.h"

#include <memory>
#include <string>
#include <vector>

// C_Initialize and C_Finalize take one reserved pointer and return a CK_RV.
using TCryptokiInitFinal = unsigned long (*)(void*);

// A session opened on a module; freed with the module.
class TScPKCS11Session {
public:
    unsigned long Handle = 0;
};

class TScPKCS11Module {
public:
    std::string FileName;
    void* Handle = nullptr; // from dlopen
    int RefCount = 0;
    TCryptokiInitFinal C_Finalize = nullptr;
    bool Initialized = false; // C_Initialize was called by us and succeeded
    std::vector<std::unique_ptr<TScPKCS11Session>> Sessions;
};

class TScPKCS11ModuleList {
public:
    TScPKCS11ModuleList();
    // Unloads every module, the first one again and again until the list is empty.
    ~TScPKCS11ModuleList();
    TScPKCS11ModuleList(const TScPKCS11ModuleList&) = delete;
    TScPKCS11ModuleList& operator=(const TScPKCS11ModuleList&) = delete;

    // The module of that file with one more reference, or a newly opened one: the library is opened, its
    // C_Initialize called with a null argument (Initialized when that returns 0). nullptr when the
    // library cannot be opened or has no C_Initialize.
    TScPKCS11Module* LoadModule(const std::string& FileName);
    // One reference less; at 0 the sessions are freed, C_Finalize is called with a null argument when we
    // initialised the module, the module leaves the list and is freed, and the library is closed. A
    // module that is not in the list is left alone.
    void UnloadModule(TScPKCS11Module* Module);

    int Count();
    TScPKCS11Module* GetModule(int Index); // nullptr out of range

private:
    std::vector<std::unique_ptr<TScPKCS11Module>> modules_;
    std::unique_ptr<TScSharedResource> lock_;
};

// The process-wide list, created on first use; released at program end, or earlier by the release call.
TScPKCS11ModuleList& PKCS11ModuleList();
void ReleasePKCS11ModuleList();
