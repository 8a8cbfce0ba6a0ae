#include "Shared/UnitProxyDat.h"

#include "Shared/Streams.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ProxyDatTest : public zv::test::ScratchDirTest {
protected:
    std::string Read() const { return ReadFile("proxy.dat"); }
    const std::string file_ = Path("proxy.dat");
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
        WriteFile("proxy.dat", content);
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

// Whatever byte of the file is damaged, the values come back whole or empty: never a password
// that is almost the stored one.
TEST_F(ProxyDatTest, AnyDamagedByteGivesTheValuesWholeOrEmpty)
{
    {
        TProxyDatAutoLoad dat(file_, true);
        dat.SetUserName("zander");
        dat.SetPassword("ein recht langes Geheimnis, das über mehrere Blöcke reicht");
    }
    const std::string good = Read();
    for (std::size_t i = 0; i < good.size(); ++i) {
        for (const unsigned char mask : {0x01, 0x80}) {
            std::string damaged = good;
            damaged[i] = static_cast<char>(damaged[i] ^ mask);
            WriteFile("proxy.dat", damaged);
            TProxyDatAutoLoad dat(file_, false);
            const bool whole = dat.GetUserName() == "zander" &&
                               dat.GetPassword() == "ein recht langes Geheimnis, das über mehrere Blöcke reicht";
            const bool empty = dat.GetUserName().empty() && dat.GetPassword().empty();
            EXPECT_TRUE(whole || empty) << "byte " << i << " mask " << int(mask) << ": " << dat.GetUserName() << " / "
                                        << dat.GetPassword();
        }
    }
}

// What could not be read back is not written: the old file stays.
TEST_F(ProxyDatTest, SavingRefusesARecordThatReadingWouldRefuse)
{
    TProxyDatAutoLoad dat(file_, true);
    dat.SetUserName("zander");
    const std::string before = Read();
    EXPECT_THROW(dat.SetPassword(std::string(20000, 'x')), Exception);
    EXPECT_EQ(Read(), before);
    TProxyDatAutoLoad again(file_, false);
    EXPECT_EQ(again.GetUserName(), "zander");
    EXPECT_EQ(again.GetPassword(), "");
}

namespace {

// A record of exactly the given text values, nothing more: the two-field layout that builds before
// the digest wrote (user name, password), or the current one (with the digest as a third value).
class PlainRecord : public TEncryptStreamBase {
public:
    explicit PlainRecord(std::vector<std::string> values = {}) : values_(std::move(values)) {}
    void WriteFieldsToWriter(TWriter& writer) override
    {
        for (const auto& v : values_)
            writer.WriteString(v);
    }
    void ReadFieldsFromReader(TReader& reader) override
    {
        values_.clear();
        for (std::size_t i = 0; i < expected_; ++i)
            values_.push_back(reader.ReadString());
    }
    void Expect(std::size_t count) { expected_ = count; }
    const std::vector<std::string>& Values() const { return values_; }

private:
    std::vector<std::string> values_;
    std::size_t expected_ = 0;
};

} // namespace

TEST_F(ProxyDatTest, TwoFieldFileOfEarlierBuildsIsReadAndSavedInTheCurrentLayout)
{
    {
        PlainRecord old({"zander", "Geheimnis ß"});
        TFileStream file(file_, fmCreate);
        old.SaveToStreamEncrypted(file);
    }
    TProxyDatAutoLoad dat(file_, true);
    EXPECT_EQ(dat.GetUserName(), "zander");
    EXPECT_EQ(dat.GetPassword(), "Geheimnis ß");

    // The next save writes the current layout: three values, the digest last.
    dat.SetPassword("neu");
    PlainRecord current;
    current.Expect(3);
    {
        TFileStream file(file_, fmOpenRead);
        ASSERT_NO_THROW(current.LoadFromStreamEncrypted(file));
    }
    ASSERT_EQ(current.Values().size(), 3u);
    EXPECT_EQ(current.Values()[0], "zander");
    EXPECT_EQ(current.Values()[1], "neu");
    EXPECT_EQ(current.Values()[2].size(), 32u);

    TProxyDatAutoLoad again(file_, false);
    EXPECT_EQ(again.GetUserName(), "zander");
    EXPECT_EQ(again.GetPassword(), "neu");

    // One value alone, or two followed by something that is no digest, is no record of either layout.
    for (const std::vector<std::string>& values : {std::vector<std::string>{"zander"},
                                                   std::vector<std::string>{"zander", "geheim", "kein Prüfwert"}}) {
        {
            PlainRecord odd(values);
            TFileStream file(file_, fmCreate);
            odd.SaveToStreamEncrypted(file);
        }
        TProxyDatAutoLoad damaged(file_, false);
        EXPECT_EQ(damaged.GetUserName(), "") << values.size();
        EXPECT_EQ(damaged.GetPassword(), "") << values.size();
    }
}
