/*
 * Runs the built zvpack program as a child process and compares the files it leaves byte for byte.
 * The first test needs no child process: it decrypts packed data files from the binary directory
 * and holds them against their XML sources. The second exchanges files in both directions with a
 * Python script that reads and writes the same format. The last one drives the failure paths and
 * checks exit codes and that no output appears.
 */
#include "Shared/Streams.h"
#include "Shared/UnitKrypt.h"
#include "testsupport/PeerProcess.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using zv::test::ReadWholeFile;
using zv::test::RunProgram;

namespace {

const std::string Tool = std::string(ZV_BIN_DIR) + "/zvpack";
const std::string Oracle = std::string(ZV_SOURCE_DIR) + "/Shared/tests/data/krypt_oracle.py";

class PackToolTest : public zv::test::ScratchDirTest {};

const std::string PassPhrase = "{7D1E4B90-3C2A-4F85-9E6B-08A5C3D71F2E}";
const std::string Xml = "<?xml version=\"1.0\"?>\n<Root><Eintrag>Größe</Eintrag></Root>\n";

}  // namespace

TEST_F(PackToolTest, ShippedDataFilesHoldTheirSources)
{
    struct Case {
        const char* name;
        const char* passPhrase;
    };
    for (const Case& c : {Case{"SearchRegExpressions2", ZV_SEARCH_PASSPHRASE}, Case{"Zandrovik", ZV_PRODUCT_PASSPHRASE}}) {
        const std::string packed = std::string(ZV_BIN_DIR) + "/" + c.name + ".dat";
        const std::string source = ReadWholeFile(std::string(ZV_SOURCE_DIR) + "/data/src/" + c.name + ".xml");
        // An empty source could match an empty result, and the comparison below would then prove
        // nothing.
        ASSERT_FALSE(source.empty()) << c.name;
        TMemoryStream s;
        s.LoadFromFile(packed);
        TKryptCompressionUtils::DecryptAndDecompress(s, c.passPhrase);
        EXPECT_EQ(s.DataString(), source) << c.name;
        EXPECT_FALSE(fs::exists(std::string(ZV_BIN_DIR) + "/src")) << "sources are not shipped";
    }
}

TEST_F(PackToolTest, PacksForAnIndependentReaderAndUnpacksItsFiles)
{
    const std::string xml = WriteFile("in.xml", Xml);
    ASSERT_EQ(RunProgram({Tool, "pack", PassPhrase, xml, Path("ours.dat")}), 0);
    ASSERT_EQ(RunProgram({"python3", Oracle, "unpack", PassPhrase, Path("ours.dat"), Path("ours.xml")}), 0);
    EXPECT_EQ(ReadFile("ours.xml"), Xml);

    // The other direction: a mistake made alike in the tool's own packing and unpacking would
    // cancel out in a round trip, but not against the script.
    ASSERT_EQ(RunProgram({"python3", Oracle, "pack", PassPhrase, xml, Path("theirs.dat")}), 0);
    ASSERT_EQ(RunProgram({Tool, "unpack", PassPhrase, Path("theirs.dat"), Path("theirs.xml")}), 0);
    EXPECT_EQ(ReadFile("theirs.xml"), Xml);
}

TEST_F(PackToolTest, FailuresExitNonZeroAndWriteNothing)
{
    const std::string xml = WriteFile("in.xml", Xml);
    ASSERT_EQ(RunProgram({Tool, "pack", PassPhrase, xml, Path("packed.dat")}), 0);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    // Exit code 1 comes from an exception caught in main, 2 from its argument check: the fifth
    // case passes one argument too few, the sixth an unknown command.
    const Case cases[] = {
        {{"unpack", PassPhrase + "x", Path("packed.dat"), Path("out")}, 1},
        {{"unpack", PassPhrase, xml, Path("out")}, 1},
        {{"pack", "", xml, Path("out")}, 1},
        {{"pack", PassPhrase, Path("missing.xml"), Path("out")}, 1},
        {{"pack", PassPhrase, xml}, 2},
        {{"shuffle", PassPhrase, xml, Path("out")}, 2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{Tool};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(RunProgram(argv), c.exitCode) << c.args[0] << " " << c.args[1];
        EXPECT_FALSE(fs::exists(Path("out")));
    }
}
