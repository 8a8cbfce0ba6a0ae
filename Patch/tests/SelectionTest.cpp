/*
 * Checks how the update client decides which downloads, patches and unpack steps are needed;
 * nothing is fetched here. A test fills three sources first: the server's description, the records
 * of installed files and the files on disk. Tasks() then runs the selection and turns the
 * resulting list into strings, and the stored tasks and the log can be examined after that. The
 * order of the strings is part of what is tested: a file to download goes in front of those found
 * before it, while patch and unpack tasks stand behind the downloads.
 */
#include "Patch/FileMapping.h"
#include "Patch/UnitAutoUpdateSteps.h"
#include "Patch/UnitAutoUpdateXML.h"
#include "Patch/tests/PatchTestUtil.h"
#include "Shared/Streams.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zv::test;

namespace {

// Decimal text, the form in which the CRC elements of the description carry their values.
std::string N(std::uint32_t v)
{
    return std::to_string(v);
}

// <FILE> of the server's description.
std::string FileXml(const std::string& name, const std::string& version, std::uint32_t crc, int kb,
                    const std::string& patches = "", const std::string& extra = "", const std::string& path = "")
{
    // The arguments go in unescaped, so patches and extra can be ready-made markup, but names must
    // not contain XML special characters. extra lands inside UPDATEINFO, and the PATCHES element
    // is left out when there are none.
    return "<FILE><CLIENTFILENAME>" + name + "</CLIENTFILENAME><CLIENTFILEPATH>" + path +
           "</CLIENTFILEPATH><UPDATEINFO><VERSION_DESTINATION>" + version + "</VERSION_DESTINATION><CRC_DOWNLOAD>" +
           N(crc) + "</CRC_DOWNLOAD><SIZEINKB>" + std::to_string(kb) + "</SIZEINKB>" + extra + "</UPDATEINFO>" +
           (patches.empty() ? "" : "<PATCHES>" + patches + "</PATCHES>") + "</FILE>";
}

// A patch leads from the CRC a file has before it to the CRC it has afterwards. Patches form a
// chain where the "to" of one equals the "from" of the next.
std::string PatchXml(const std::string& server, const std::string& version, std::uint32_t from, std::uint32_t to,
                     int kb)
{
    return "<PATCH><VERSION_DESTINATION>" + version + "</VERSION_DESTINATION><SIZEINKB>" + std::to_string(kb) +
           "</SIZEINKB><SERVERFILENAME>" + server + "</SERVERFILENAME><CRC_SOURCE>" + N(from) +
           "</CRC_SOURCE><CRC_DESTINATION>" + N(to) + "</CRC_DESTINATION></PATCH>";
}

class Selection : public ::testing::Test {
protected:
    void SetUp() override
    {
        params_.AppDir = dir_.Path();
        // The slash at the end is needed, because file names are appended to HomeDir directly.
        params_.HomeDir = dir_ / "home/";
        params_.OnLog = [this](void*, const std::string& m, std::uint8_t) { log_.push_back(m); };
    }

    void Server(const std::string& files, const std::string& packs = "")
    {
        TStringStream s("<UPDATE><FILES>" + files + "</FILES>" + (packs.empty() ? "" : "<PACKS>" + packs + "</PACKS>") +
                        "</UPDATE>");
        TUpdateInfoParserXML().LoadFromStream(s, *params_.ServerInfo);
    }

    // Records a file as installed, with its version but no path or CRC. It writes nothing to disk;
    // a test that wants the file to exist as well calls Disk().
    void Local(const std::string& name, const std::string& version)
    {
        TRecUpdateInfoFile* f = params_.LocalInfo->Files->Add();
        f->CLIENTFILENAME = name;
        f->UpdateInfo->VERSION_DESTINATION = version;
    }

    void Disk(const std::string& name, const std::string& content) { WriteWholeFile(dir_ / name, content); }

    // "actions name [pack] -> filetopatch" per task, in list order.
    std::vector<std::string> Tasks()
    {
        // Works on the sources as they stand now, so this must come after Server(), Local() and
        // Disk(), and before any look at params_.Tasks or the log.
        zv::DetermineFiles(params_);
        std::vector<std::string> out;
        const TLstTaskAutoUpdate& list = *params_.Tasks->List;
        for (int i = 0; i < list.GetCount(); ++i) {
            const TRecTaskAutoUpdate& t = *list.Items(i);
            // A plain download has no actions and its text therefore begins with the space, as in
            // " c.dat".
            std::string s = zv::TaskActionsToText(t.TaskActions) + " " + t.FILENAME;
            if (!t.PACKFILENAME.empty())
                s += " [" + t.PACKFILENAME + "]";
            if (!t.FILETOPATCH.empty())
                s += " -> " + t.FILETOPATCH;
            out.push_back(s);
        }
        return out;
    }

    bool Logged(const std::string& part) const
    {
        for (const auto& l : log_)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }

    ScratchDir dir_;
    TAutoUpdateParameter params_;
    std::vector<std::string> log_;
};

using V = std::vector<std::string>;

} // namespace

// a.dat and b.dat are offered singly as 1.0 and in the pack as 2.0. The pack's entry wins, so the
// task of b.dat carries version 2.0 and CRC 12 instead of 2. Both files share one UNPACK task at
// the end, which has the pack's own size of 9 KB.
TEST_F(Selection, MissingFilesComeFromTheirPackWithOnePackTask)
{
    const std::string packFiles = FileXml("a.dat", "2.0", 11, 5) + FileXml("b.dat", "2.0", 12, 5);
    Server(FileXml("a.dat", "1.0", 1, 5) + FileXml("b.dat", "1.0", 2, 5) + FileXml("c.dat", "1.0", 3, 5),
           "<PACK><SERVERFILENAME>ab.zvz</SERVERFILENAME><SIZEINKB>9</SIZEINKB><FILES>" + packFiles + "</FILES></PACK>");
    EXPECT_EQ(Tasks(), (V{" c.dat", " b.dat [ab.zvz]", " a.dat [ab.zvz]", "UNPACK ab.zvz"}));
    const TRecTaskAutoUpdate& b = *params_.Tasks->List->Items(1);
    EXPECT_EQ(b.VERSION_DESTINATION, "2.0");
    EXPECT_EQ(b.CRC_DOWNLOAD, 12u);
    EXPECT_EQ(params_.Tasks->List->Items(3)->SIZEINKB, 9);
    EXPECT_TRUE(Logged("Datei und Pack zum Laden vorgemerkt"));
}

// RENAME is not in the description: it is added because the file is downloaded under a temporary
// extension. x.zvz already ends in that extension, upper or lower case, and gets no RENAME.
// OPTIONAL does not appear among the actions of the task.
TEST_F(Selection, DownloadTasksCarryActionsAndDisplayTexts)
{
    Server(FileXml("Zandrovik", "1.0", 5, 900, "",
                   "<FILEACTIONS>RESTART OPTIONAL</FILEACTIONS><TEMPDOWNLOADEXTENSION>.zvz</TEMPDOWNLOADEXTENSION>"
                   "<ABOUT><DESCRIPTION>Programm</DESCRIPTION><REASONFORUPDATE>Neu</REASONFORUPDATE></ABOUT>") +
           FileXml("x.zvz", "1.0", 6, 1, "", "<TEMPDOWNLOADEXTENSION>.ZVZ</TEMPDOWNLOADEXTENSION>"));
    EXPECT_EQ(Tasks(), (V{" x.zvz", "RENAME|RESTART Zandrovik"}));
    const TRecTaskAutoUpdate& t = *params_.Tasks->List->Items(1);
    EXPECT_EQ(t.TEMPDOWNLOADEXTENSION, ".zvz");
    EXPECT_EQ(t.SIZEINKB, 900);
    EXPECT_EQ(t.Description, "Programm");
    EXPECT_EQ(t.ReasonForUpdate, "Neu");
}

TEST_F(Selection, UnrecordedFileWithTheServersCrcNeedsNothing)
{
    Disk("a.dat", "current");
    Server(FileXml("a.dat", "1.0", Crc("current"), 5));
    EXPECT_EQ(Tasks(), V{});
}

TEST_F(Selection, UnrecordedFileFollowsItsChainOrIsDownloaded)
{
    Disk("a.dat", "old");
    Disk("b.dat", "new");
    Disk("c.dat", "foreign");
    Disk("d.dat", "old");
    const std::uint32_t oldCrc = Crc("old");
    // a: the disk CRC starts a chain up to the server's version; b: already the last patch's result;
    // c: nothing starts at its CRC; d: the CRC_DOWNLOAD is 0, so the file is updated (here by patch).
    Server(FileXml("a.dat", "1.1", 100, 50, PatchXml("a-p1.zvp", "1.1", oldCrc, 100, 1)) +
           FileXml("b.dat", "1.1", 200, 50, PatchXml("b-p1.zvp", "1.1", 1, Crc("new"), 1)) +
           FileXml("c.dat", "1.1", 300, 50, PatchXml("c-p1.zvp", "1.1", 7, 300, 1)) +
           FileXml("d.dat", "1.1", 0, 50, PatchXml("d-p1.zvp", "1.1", oldCrc, 400, 1)));
    // b.dat yields no task. The download of c.dat comes first although a.dat is described before
    // it, and the patches keep the order of the description.
    EXPECT_EQ(Tasks(), (V{" c.dat", "PATCH a-p1.zvp -> a.dat", "PATCH d-p1.zvp -> d.dat"}));
    EXPECT_TRUE(Logged("aber nicht in der lokalen Dateiliste."));
}

// The server's full file is the recorded 1.0, so there is nothing to download and the patches
// alone decide. The chain runs from c1 over CRC 2 to CRC 3. p-old.zvp starts at c1 too, but leads
// down to 0.9 and is not taken.
TEST_F(Selection, SameVersionInstalledButHigherPatchesGivesOnlyPatchTasks)
{
    Disk("a.dat", "v1");
    Local("a.dat", "1.0");
    const std::uint32_t c1 = Crc("v1");
    Server(FileXml("a.dat", "1.0", c1, 50,
                   PatchXml("p-10-11.zvp", "1.1", c1, 2, 3) + PatchXml("p-11-12.zvp", "1.2", 2, 3, 3) +
                       PatchXml("p-old.zvp", "0.9", c1, 9, 3)));
    EXPECT_EQ(Tasks(), (V{"PATCH p-10-11.zvp -> a.dat", "PATCH p-11-12.zvp -> a.dat"}));
    const TRecTaskAutoUpdate& t = *params_.Tasks->List->Items(1);
    EXPECT_EQ(t.CRC_SOURCE, 2u);
    EXPECT_EQ(t.CRC_DESTINATION, 3u);
    EXPECT_EQ(t.VERSION_DESTINATION, "1.2");
    EXPECT_TRUE(Logged("(Ausgangsversion: 1.0 / höchste Zielversion: 1.2)"));
}

// Three patches start at the same CRC. Version 1.3 beats 1.2, and of the two that lead to 1.3 the
// one listed first is used, so their order in the description matters.
TEST_F(Selection, ChainPrefersHighestVersionAndFirstOfEqualOnes)
{
    Disk("a.dat", "v1");
    Local("a.dat", "1.0");
    const std::uint32_t c1 = Crc("v1");
    Server(FileXml("a.dat", "1.0", c1, 50,
                   PatchXml("first.zvp", "1.3", c1, 5, 1) + PatchXml("second.zvp", "1.3", c1, 6, 1) +
                       PatchXml("lower.zvp", "1.2", c1, 7, 1)));
    EXPECT_EQ(Tasks(), V{"PATCH first.zvp -> a.dat"});
}

// A chain is used if it reaches the server's version and is no larger than the full file.
// cheap.dat needs 100 of 100 KB and is patched; dear.dat needs 60 + 41 = 101 KB and is downloaded;
// short.dat needs 1 KB, but its chain stops at 1.5 instead of 2.0, so it is downloaded as well.
TEST_F(Selection, NewerServerVersionIsPatchedOnlyWhenTheChainIsWorthIt)
{
    Disk("cheap.dat", "v1");
    Disk("dear.dat", "v1");
    Disk("short.dat", "v1");
    Local("cheap.dat", "1.0");
    Local("dear.dat", "1.0");
    Local("short.dat", "1.0");
    const std::uint32_t c1 = Crc("v1");
    Server(FileXml("cheap.dat", "2.0", 9, 100, PatchXml("cheap.zvp", "2.0", c1, 9, 100)) +
           FileXml("dear.dat", "2.0", 9, 100,
                   PatchXml("dear1.zvp", "1.5", c1, 8, 60) + PatchXml("dear2.zvp", "2.0", 8, 9, 41)) +
           FileXml("short.dat", "2.0", 9, 100, PatchXml("short.zvp", "1.5", c1, 8, 1)));
    EXPECT_EQ(Tasks(), (V{" short.dat", " dear.dat", "PATCH cheap.zvp -> cheap.dat"}));
    EXPECT_TRUE(Logged("Niedrigere Version (Version: 1.0) in der lokalen Dateiliste."));
}

// One existing file from the list is enough, as present.cfg shows for homed.dat. The names are
// looked up in the directory the file itself goes to: HomeDir for homed.dat, sub for pathed.dat.
// upd.dat shows that an installed file with an older version is passed over too when none is
// found.
TEST_F(Selection, AffiliationsMakeFilesOptional)
{
    WriteWholeFile(params_.HomeDir + "present.cfg", "x");
    Disk("sub/there.txt", "x");
    Disk("upd.dat", "v1");
    Local("upd.dat", "1.0");
    Server(FileXml("lonely.dat", "1.0", 1, 5, "", "<AFFILIATIONS>missing.cfg|also-missing</AFFILIATIONS>") +
           FileXml("homed.dat", "1.0", 2, 5, "", "<AFFILIATIONS>missing.cfg|present.cfg</AFFILIATIONS>", "/$(USERDIR)") +
           FileXml("pathed.dat", "1.0", 3, 5, "", "<AFFILIATIONS>there.txt</AFFILIATIONS>", "sub") +
           FileXml("upd.dat", "2.0", 4, 5, "", "<AFFILIATIONS>missing.cfg</AFFILIATIONS>"));
    EXPECT_EQ(Tasks(), (V{" pathed.dat", " homed.dat"}));
    EXPECT_TRUE(Logged("Keine Zugehörigkeit für Datei \"" + dir_.Path() + "lonely.dat\" gefunden -> Datei übergangen"));
    EXPECT_TRUE(Logged("Keine Zugehörigkeit für Datei \"" + dir_.Path() + "upd.dat\" gefunden -> Datei übergangen"));
    EXPECT_TRUE(Logged("Zugehörigkeit für Datei \"" + params_.HomeDir + "homed.dat\" gefunden: " + params_.HomeDir + "present.cfg"));
}

// a.dat is not on disk, so its chain starts at the CRC the download will have, 50, and goes on
// over 51 to 52. The patches can be applied only to the downloaded file and must stay behind it in
// the list.
TEST_F(Selection, PatchesFollowTheDownloadTheyContinue)
{
    Server(FileXml("a.dat", "1.0", 50, 10, PatchXml("a-11.zvp", "1.1", 50, 51, 1) + PatchXml("a-12.zvp", "1.2", 51, 52, 1)) +
           FileXml("b.dat", "1.0", 60, 10));
    EXPECT_EQ(Tasks(), (V{" b.dat", " a.dat", "PATCH a-11.zvp -> a.dat", "PATCH a-12.zvp -> a.dat"}));
}
