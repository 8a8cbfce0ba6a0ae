#include "Shared/UnitProxyDat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ProxyDatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("zv-proxydat-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        file_ = (dir_ / "proxy.dat").string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Read() const
    {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
    std::string file_;
};

}  // namespace

TEST_F(ProxyDatTest, NoFileMeansEmptyValuesAndNoFileUntilAChange)
{
    TProxyDatAutoLoad dat(file_, true);
    EXPECT_EQ(dat.GetUserName(), "");
    EXPECT_EQ(dat.GetPassword(), "");
    EXPECT_FALSE(fs::exists(file_));

    dat.SetUserName("zander");
    ASSERT_TRUE(fs::exists(file_));
    // It holds a password: nobody but its owner may read it.
    struct stat st{};
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    TProxyDatAutoLoad fresh(file_, true);
    EXPECT_EQ(fresh.GetUserName(), "zander");
    EXPECT_EQ(fresh.GetPassword(), "");
}

TEST_F(ProxyDatTest, EveryChangeRewritesBothValues)
{
    {
        TProxyDatAutoLoad dat(file_, true);
        dat.SetUserName("zander");
        dat.SetPassword("Geheimnis ß");
    }
    TProxyDatAutoLoad dat(file_, true);
    EXPECT_EQ(dat.GetUserName(), "zander");
    EXPECT_EQ(dat.GetPassword(), "Geheimnis ß");

    dat.SetUserName("");
    const std::string afterFirst = Read();
    dat.SetPassword("");
    EXPECT_NE(Read(), afterFirst);  // written again
    TProxyDatAutoLoad cleared(file_, true);
    EXPECT_EQ(cleared.GetUserName(), "");
    EXPECT_EQ(cleared.GetPassword(), "");
    EXPECT_TRUE(fs::exists(file_));

    // Without AutoSave nothing is written.
    TProxyDatAutoLoad manual(file_, false);
    const std::string before = Read();
    manual.SetUserName("other");
    EXPECT_EQ(Read(), before);
}

TEST_F(ProxyDatTest, DamagedOrForeignFilesGiveEmptyValuesWithoutError)
{
    {
        TProxyDatAutoLoad dat(file_, true);
        dat.SetUserName("zander");
        dat.SetPassword("geheim");
    }
    const std::string good = Read();
    std::string foreign = good;
    foreign[5] = static_cast<char>(foreign[5] ^ 0x55);  // inside the cipher block
    const std::string cases[] = {good.substr(0, good.size() / 2), good.substr(0, 1), foreign, "",
                                 std::string("\x02\x02\x10", 3) + good.substr(3)};
    for (const auto& content : cases) {
        std::ofstream(file_, std::ios::binary | std::ios::trunc) << content;
        TProxyDatAutoLoad dat(file_, true);
        EXPECT_EQ(dat.GetUserName(), "") << content.size();
        EXPECT_EQ(dat.GetPassword(), "") << content.size();
    }
}

TEST_F(ProxyDatTest, LoadAndSaveErrorsReachTheCaller)
{
    TProxyDat dat;
    try {
        dat.LoadFromFile(file_);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Datei " + file_ + " nicht gefunden");
    }
    TProxyDatAutoLoad unwritable((dir_ / "missing" / "proxy.dat").string(), true);
    EXPECT_THROW(unwritable.SetUserName("x"), Exception);
}
