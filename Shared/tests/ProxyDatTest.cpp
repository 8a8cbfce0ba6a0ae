#include "Shared/UnitProxyDat.h"

#include "Shared/Streams.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <utility>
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

// A file that cannot be read gives empty values without an error, and is kept: the next change
// writes a fresh file, never over the unread one.
TEST_F(ProxyDatTest, DamagedOrForeignFilesGiveEmptyValuesWithoutErrorAndAreKept)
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
        EXPECT_EQ(dat.LoadReport(), "Die Datei mit den Proxy-Zugangsdaten \"" + file_ +
                                        "\" ist beschädigt oder gehört nicht zu diesem Programm. Sie wurde in \"" +
                                        file_ + ".defekt\" umbenannt; Benutzername und Passwort für den "
                                        "Proxy-Server müssen neu eingegeben werden.");
        dat.SetUserName("neu");
        EXPECT_EQ(ReadFile("proxy.dat.defekt"), content);
        TProxyDatAutoLoad fresh(file_, false);
        EXPECT_EQ(fresh.GetUserName(), "neu");
        EXPECT_EQ(fresh.LoadReport(), "");
        fs::remove(dir_ / "proxy.dat.defekt");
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

// Whatever bit of the file is damaged, the values come back whole or empty: never other
// credentials, such as a password that is almost the stored one, or the digest taken for it. Every
// bit of every byte of saves of several shapes: values of one and of several cipher blocks, long
// ones written with a four-byte length, and a user name whose length, one bit off, swallows
// exactly the password field.
TEST_F(ProxyDatTest, EveryDamagedBitGivesTheValuesWholeOrEmpty)
{
    const std::pair<std::string, std::string> saves[] = {
        {"zander", "ein recht langes Geheimnis, das über mehrere Blöcke reicht"},
        {"", ""},
        {"u", "geheim"},
        {"user5", "pass12"},
        {std::string(300, 'n'), "p"},
    };
    int otherCredentials = 0;
    for (const auto& [user, password] : saves) {
        {
            TProxyDatAutoLoad dat(file_, true);
            dat.SetUserName(user);
            dat.SetPassword(password);
        }
        const std::string good = Read();
        for (std::size_t i = 0; i < good.size(); ++i) {
            for (int bit = 0; bit < 8; ++bit) {
                std::string damaged = good;
                damaged[i] = static_cast<char>(damaged[i] ^ (1 << bit));
                WriteFile("proxy.dat", damaged);
                TProxyDatAutoLoad dat(file_, false);
                const bool whole = dat.GetUserName() == user && dat.GetPassword() == password;
                const bool empty = dat.GetUserName().empty() && dat.GetPassword().empty();
                if (!whole && !empty) {
                    ++otherCredentials;
                    ADD_FAILURE() << "save \"" << user.substr(0, 10) << "\", byte " << i << ", bit " << bit << ": "
                                  << dat.GetUserName() << " / " << dat.GetPassword();
                }
            }
        }
        std::remove(file_.c_str());
    }
    EXPECT_EQ(otherCredentials, 0);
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

// The files of the builds between the digest and the layout mark: the same record without the mark.
// They are read whole, and a damaged bit in the cipher's first block (the one a flipped bit changes
// exactly, without scrambling it) never passes for the two-value layout, even where the user name's
// length one bit off swallows exactly the password field and leaves the digest as the password.
TEST_F(ProxyDatTest, DigestFileWithoutTheMarkIsReadWholeAndItsDamageRefused)
{
    for (const auto& [user, password] : {std::pair<std::string, std::string>{"user5", "pass12"},
                                         std::pair<std::string, std::string>{"zander", "Geheimnis ß"}}) {
        {
            TProxyDatAutoLoad dat(file_, true);
            dat.SetUserName(user);
            dat.SetPassword(password);
        }
        const std::string marked = Read();
        const std::string unmarked = marked.substr(0, marked.size() - std::string("\nzv-proxy-2\n").size());
        WriteFile("proxy.dat", unmarked);
        {
            TProxyDatAutoLoad dat(file_, false);
            EXPECT_EQ(dat.GetUserName(), user);
            EXPECT_EQ(dat.GetPassword(), password);
        }
        // The frame: list mark, a one-byte length (type and value), then the initial vector.
        ASSERT_EQ(static_cast<unsigned char>(unmarked[1]), 0x02) << "a cipher block this short has a one-byte length";
        for (std::size_t i = 3; i < 3 + 16; ++i) {
            for (int bit = 0; bit < 8; ++bit) {
                std::string damaged = unmarked;
                damaged[i] = static_cast<char>(damaged[i] ^ (1 << bit));
                WriteFile("proxy.dat", damaged);
                TProxyDatAutoLoad dat(file_, false);
                const bool whole = dat.GetUserName() == user && dat.GetPassword() == password;
                const bool empty = dat.GetUserName().empty() && dat.GetPassword().empty();
                EXPECT_TRUE(whole || empty) << "byte " << i << ", bit " << bit << ": " << dat.GetUserName() << " / "
                                            << dat.GetPassword();
            }
        }
    }
}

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
