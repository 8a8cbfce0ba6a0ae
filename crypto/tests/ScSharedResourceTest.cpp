/*
 * Checks a lock that its holding thread may enter again and a list of PKCS#11 modules that counts
 * references. Exclusion shows only from a second thread, since the holder itself would just enter
 * again, so the lock tests probe through a helper that starts one. The module tests load a fake
 * library that writes its calls to a log file; comparing the whole log text proves which calls
 * came and in which order. The log's path travels through an environment variable, which has to be
 * set before a module is loaded.
 */
#include "crypto/ScPKCS11CertStorage.h"
#include "crypto/ScSharedResource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// True when another thread can take the write section right now (it gives up after a short wait).
bool OtherThreadGetsIn(TScSharedResource& lock, std::chrono::milliseconds wait = 200ms)
{
    std::atomic<bool> entered{false};
    std::thread t([&] {
        lock.WaitToWrite();
        entered = true;
        lock.Done();
    });
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!entered && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    // Read before the Done below, because that Done lets the waiting thread in and would turn a
    // failed probe into a success.
    const bool result = entered;
    // The calling thread must have exactly one entry open here. With two open, this single Done
    // would not free the lock and the join would wait for ever.
    if (!result) {
        // Let it in so the thread can end.
        lock.Done();
    }
    t.join();
    return result;
}

TEST(SharedResource, DoneWithoutEntryDoesNothing)
{
    TScSharedResource lock;
    EXPECT_EQ(lock.State(), 0);
    lock.Done();
    EXPECT_EQ(lock.State(), 0);
    EXPECT_TRUE(OtherThreadGetsIn(lock));
}

TEST(SharedResource, StateFollowsTheLastEntryAndStaysAfterDone)
{
    // 1 stands for a read entry and 2 for a write entry; Done frees the lock but leaves the
    // number, so State cannot tell whether the lock is held.
    TScSharedResource lock;
    lock.WaitToRead();
    EXPECT_EQ(lock.State(), 1);
    lock.Done();
    EXPECT_EQ(lock.State(), 1);
    lock.WaitToWrite();
    EXPECT_EQ(lock.State(), 2);
    lock.Done();
    EXPECT_EQ(lock.State(), 2);
    EXPECT_TRUE(OtherThreadGetsIn(lock));
}

TEST(SharedResource, HolderEntersAgainAndEachEntryNeedsItsDone)
{
    TScSharedResource lock;
    lock.WaitToRead();
    lock.WaitToRead(); // would deadlock on a plain lock
    lock.WaitToWrite();
    lock.Done();
    lock.Done();
    // One entry is still open: nobody else gets in yet.
    EXPECT_FALSE(OtherThreadGetsIn(lock, 50ms));
}

TEST(SharedResource, ReadersExcludeEachOther)
{
    TScSharedResource lock;
    lock.WaitToRead();
    std::atomic<bool> entered{false};
    std::thread reader([&] {
        lock.WaitToRead();
        entered = true;
        lock.Done();
    });
    // A reader that is slow to start also leaves the flag false, so this pause can make the test
    // miss an error but not fail by chance.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(entered);
    lock.Done();
    reader.join();
    EXPECT_TRUE(entered);
}

TEST(SharedResource, StrayDoneOfAnotherThreadLeavesTheHoldersSection)
{
    TScSharedResource lock;
    lock.WaitToWrite();
    std::thread([&] { lock.Done(); }).join();
    EXPECT_FALSE(OtherThreadGetsIn(lock, 50ms));
}

// Readers and writers on several threads, with nested entries as validation makes them: every change of
// the unprotected counter happens inside the lock, so none is lost (and ThreadSanitizer sees no race).
TEST(SharedResourceThreads, ReadersAndWritersWithNestedEntries)
{
    TScSharedResource lock;
    long counter = 0;
    long seen = 0;
    constexpr int Threads = 8, Rounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < Rounds; ++i) {
                // With 8 threads and 2000 rounds this picks 5333 read and 10667 write rounds, the
                // numbers the recount at the end arrives at.
                if ((i + t) % 3 == 0) {
                    lock.WaitToRead();
                    lock.WaitToRead();
                    // The counter never drops below zero, so each read round adds 1. Writing under
                    // a read entry works because readers exclude each other too.
                    seen += counter >= 0;
                    lock.Done();
                    lock.Done();
                } else {
                    lock.WaitToWrite();
                    lock.WaitToRead();
                    ++counter;
                    lock.Done();
                    lock.Done();
                }
            }
        });
    for (auto& t : threads)
        t.join();
    long writes = 0, reads = 0;
    for (int t = 0; t < Threads; ++t)
        for (int i = 0; i < Rounds; ++i)
            ((i + t) % 3 == 0 ? reads : writes)++;
    EXPECT_EQ(counter, writes);
    EXPECT_EQ(seen, reads);
}

// ---- PKCS#11 module list ----

class PKCS11ModuleListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_ = testing::TempDir() + "/fake-cryptoki-" + std::to_string(::getpid()) + ".log";
        std::remove(log_.c_str());
        setenv("ZV_FAKE_CRYPTOKI_LOG", log_.c_str(), 1);
        unsetenv("ZV_FAKE_CRYPTOKI_INIT_RV");
    }
    void TearDown() override
    {
        unsetenv("ZV_FAKE_CRYPTOKI_LOG");
        unsetenv("ZV_FAKE_CRYPTOKI_INIT_RV");
        std::remove(log_.c_str());
    }
    // A log that was never created reads as an empty string, which the check on the empty
    // process-wide list relies on.
    std::string Log() const
    {
        std::ifstream f(log_);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    static bool LibraryLoaded()
    {
        // RTLD_NOLOAD yields a handle only for a library already in the process, but that handle
        // counts as a reference; without the dlclose the probe itself would keep the library
        // loaded.
        void* h = dlopen(ZV_FAKE_CRYPTOKI, RTLD_NOW | RTLD_NOLOAD);
        if (h)
            dlclose(h);
        return h != nullptr;
    }

    std::string log_;
};

TEST_F(PKCS11ModuleListTest, ModuleWithTwoReferencesIsReleasedBySecondUnload)
{
    TScPKCS11ModuleList list;
    TScPKCS11Module* m = list.LoadModule(ZV_FAKE_CRYPTOKI);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->Initialized);
    EXPECT_NE(m->C_Finalize, nullptr);
    EXPECT_EQ(list.LoadModule(ZV_FAKE_CRYPTOKI), m);
    EXPECT_EQ(m->RefCount, 2);
    EXPECT_EQ(Log(), "C_Initialize(NULL)\n");

    list.UnloadModule(m);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_TRUE(LibraryLoaded());
    EXPECT_EQ(Log(), "C_Initialize(NULL)\n");

    // An attached session object does not hold the module back: the last unload still finalises
    // first and closes the library after that.
    m->Sessions.push_back(std::make_unique<TScPKCS11Session>());
    list.UnloadModule(m);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(LibraryLoaded());
    EXPECT_EQ(Log(), "C_Initialize(NULL)\nC_Finalize(NULL)\nunloaded\n");

    // A module no longer listed is not touched again.
    list.UnloadModule(m);
    EXPECT_EQ(Log(), "C_Initialize(NULL)\nC_Finalize(NULL)\nunloaded\n");
}

TEST_F(PKCS11ModuleListTest, ModuleThatRefusedInitialisationIsNotFinalised)
{
    setenv("ZV_FAKE_CRYPTOKI_INIT_RV", "0x191", 1); // already initialised by someone else
    TScPKCS11ModuleList list;
    TScPKCS11Module* m = list.LoadModule(ZV_FAKE_CRYPTOKI);
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->Initialized);
    list.UnloadModule(m);
    // No C_Finalize appears, since ending a library that someone else initialised would take it
    // away from them; the library itself is still closed.
    EXPECT_EQ(Log(), "C_Initialize(NULL)\nunloaded\n");
}

TEST_F(PKCS11ModuleListTest, LibrariesThatAreNoModulesAreRefused)
{
    TScPKCS11ModuleList list;
    EXPECT_EQ(list.LoadModule("/nonexistent/libnothing.so"), nullptr);
    EXPECT_EQ(list.LoadModule("libm.so.6"), nullptr); // loads, but has no C_Initialize
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(PKCS11ModuleListTest, DestroyingTheListReleasesEveryModuleWhateverItsReferences)
{
    {
        TScPKCS11ModuleList list;
        list.LoadModule(ZV_FAKE_CRYPTOKI);
        // Two references and no UnloadModule: the destructor must not wait for the count to reach
        // zero, yet it finalises just once.
        list.LoadModule(ZV_FAKE_CRYPTOKI);
    }
    EXPECT_FALSE(LibraryLoaded());
    EXPECT_EQ(Log(), "C_Initialize(NULL)\nC_Finalize(NULL)\nunloaded\n");
}

TEST_F(PKCS11ModuleListTest, ProcessWideListReleasesItsModules)
{
    ReleasePKCS11ModuleList(); // an empty list goes without touching any library
    EXPECT_EQ(Log(), "");
    ASSERT_NE(PKCS11ModuleList().LoadModule(ZV_FAKE_CRYPTOKI), nullptr);
    EXPECT_EQ(PKCS11ModuleList().Count(), 1);
    ReleasePKCS11ModuleList();
    EXPECT_FALSE(LibraryLoaded());
    EXPECT_EQ(PKCS11ModuleList().Count(), 0);
    EXPECT_EQ(Log(), "C_Initialize(NULL)\nC_Finalize(NULL)\nunloaded\n");
}

} // namespace
