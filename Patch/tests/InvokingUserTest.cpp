// Who an update started with root rights works for, and who owns what it writes.
#include "Patch/UnitElevatedStart.h"
#include "Patch/tests/PatchTestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

using namespace zv::test;

namespace {

// An ordinary account to stand for the user, and a home of its own in the scratch directory (its
// real home does not exist). Only root can hand the directory over.
class InvokingUser : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "only root can give files to another user";
        const passwd* entry = getpwnam("nobody");
        if (!entry)
            GTEST_SKIP() << "no account nobody";
        uid_ = entry->pw_uid;
        gid_ = entry->pw_gid;
        home_ = dir_.Path() + "home";
        std::filesystem::create_directory(home_);
        ASSERT_EQ(chown(home_.c_str(), uid_, gid_), 0);
        std::filesystem::create_directory(dir_.Path() + "rootowned");
        std::filesystem::create_directory_symlink(home_, dir_.Path() + "link");
    }

    ScratchDir dir_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::string home_;
};

TEST_F(InvokingUser, IsTakenOnlyWhenNameIdHomeAndCallerAgree)
{
    const std::string uid = std::to_string(uid_);
    const struct {
        std::string name, id, home, caller;
        std::optional<std::string> expectedHome;  // none: refused
    } cases[] = {
        {"nobody", uid, home_, uid, home_ + "/"},
        // su-based front-ends report no caller: the three options must agree among themselves.
        {"nobody", uid, home_ + "/", "", home_ + "/"},
        // pkexec says someone else asked.
        {"nobody", uid, home_, "0", std::nullopt},
        {"nobody", uid, home_, "not a number", std::nullopt},
        // The id on the command line is not the account's.
        {"nobody", "0", home_, "", std::nullopt},
        {"nobody", "1x", home_, "", std::nullopt},
        {"zv-no-such-user", uid, home_, uid, std::nullopt},
        {"", uid, home_, uid, std::nullopt},
        // A home that is not the user's, or is a link, is not taken; nobody's own home does not exist.
        {"nobody", uid, dir_.Path() + "rootowned", uid, std::nullopt},
        {"nobody", uid, dir_.Path() + "link", uid, std::nullopt},
        {"nobody", uid, "relative/home", uid, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string id = c.name + " " + c.id + " " + c.home + " caller " + c.caller;
        std::string reason;
        const auto user = zv::VerifyInvokingUser(c.name, c.id, c.home, c.caller, &reason);
        ASSERT_EQ(user.has_value(), c.expectedHome.has_value()) << id << ": " << reason;
        if (user) {
            EXPECT_EQ(user->Name, "nobody") << id;
            EXPECT_EQ(user->Uid, uid_) << id;
            EXPECT_EQ(user->Gid, gid_) << id;
            EXPECT_EQ(user->Home, *c.expectedHome) << id;
        } else {
            EXPECT_FALSE(reason.empty()) << id;
        }
    }
}

TEST_F(InvokingUser, FilesWrittenWithRootRightsGoToTheUserOrTheDirectorysOwner)
{
    const zv::TInvokingUser user{"nobody", uid_, gid_, home_ + "/"};
    std::filesystem::create_directory(dir_.Path() + "program");
    ASSERT_EQ(chown((dir_.Path() + "program").c_str(), uid_, gid_), 0);
    std::filesystem::create_directory(home_ + "/rootsub");
    const struct {
        std::string dir;
        std::optional<uid_t> owner;  // none: stays root's
    } cases[] = {
        // In the user's home the user's, also below a directory someone else owns there.
        {home_, uid_},
        {home_ + "/rootsub", uid_},
        // A program directory the user owns keeps only files the user can replace.
        {dir_.Path() + "program", uid_},
        // A program directory of root's stays root's.
        {dir_.Path() + "rootowned", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string file = c.dir + "/new.txt";
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << file;
        EXPECT_TRUE(zv::GiveToOwner(fd, zv::OwnerForNewFile(-1, c.dir, user))) << c.dir;
        close(fd);
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.owner.value_or(0)) << c.dir;
    }
}

} // namespace
