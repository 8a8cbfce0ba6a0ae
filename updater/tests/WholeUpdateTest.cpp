// A whole update, from the main program's check against an HTTP update server to the update program
// run in a program directory of its own: the check downloads what update.xml offers (a program
// replaced by a download, a file out of a pack, a chain of two patches) with CRC checks and writes
// currenttasks.xml; the real update program then carries the tasks out, records them, logs to
// patch.log and starts the (replaced) main program again with an argument vector.
#include "Patch/FileMapping.h"
#include "Patch/UnitAutoUpdate.h"
#include "Patch/UnitAutoUpdateUpdateInfoClasses.h"
#include "Patch/UnitAutoUpdateXML.h"
#include "Patch/tests/PatchTestUtil.h"
#include "UpdaterTestSupport.h"

#include <sys/stat.h>

#include <tuple>

using namespace zv::test;

namespace {

std::string N(std::uint32_t v)
{
    return std::to_string(v);
}

// A stand-in main program: writes the given mark and then its arguments, one a line, to argv.txt
// beside itself (through a rename, so a reader never sees half of it).
std::string FakeProgram(const std::string& mark)
{
    return "#!/bin/sh\nd=\"$(dirname \"$0\")\"\n{ echo " + mark + "; printf '%s\\n' \"$@\"; } > \"$d/argv.tmp\"\n"
           "mv \"$d/argv.tmp\" \"$d/argv.txt\"\n";
}

class WholeUpdateTest : public ProgramDirTest {
protected:
    void SetUp() override
    {
        ProgramDirTest::SetUp();
        fs::create_directory(Path("srv"));
        server_ = std::make_unique<PeerProcess>(std::vector<std::string>{
            "python3", std::string(ZV_SOURCE_DIR) + "/Patch/tests/data/update_server.py", Path("srv")});
    }

    std::string Srv(const std::string& name) const { return Path("srv/" + name); }

    // A patch package on the server: the info file names the file, the patch leads from `from` to `to`.
    void PatchPackage(const std::string& name, const std::string& from, const std::string& to,
                      const std::string& version, const std::string& fileName)
    {
        WriteWholeFile(Path("gen/src"), from);
        WriteWholeFile(Path("gen/tgt"), to);
        Generate({"patch", Path("gen/" + name + ".pch"), Path("gen/src"), Path("gen/tgt")});
        WriteWholeFile(Path("gen/" + name + ".nfo"), version + "\r\nPatch\r\n" + fileName + "\r\n");
        const std::string base = name.substr(0, name.find('.'));
        Generate({"package", Srv(name), base + ".nfo", Path("gen/" + name + ".nfo"), base + ".pch",
                  Path("gen/" + name + ".pch")});
    }

    // One check of the main program, as the GUI half runs it; every confirmation is accepted.
    TAutoUpdateResult Check(int* confirmations = nullptr)
    {
        TAutoUpdate check;
        TAutoUpdateParameter& p = *check.Parameters;
        p.AppDir = App();
        p.HomeDir = App("home/");
        p.BaseURL = "http://127.0.0.1:" + server_->FirstLine() + "/Linux/ZvLinux10/";
        p.ServerFile = "update.xml";
        p.LocalFile = "./localupdate.xml";
        p.TaskFile = "./currenttasks.xml";
        p.OnLog = [this](void*, const std::string& m, std::uint8_t) { checkLog_ += m + "\n"; };
        check.OnConfirm = [confirmations](TAutoUpdate*, TAutoUpdateTasks&, bool& cont) {
            if (confirmations)
                ++*confirmations;
            cont = true;
        };
        TAutoUpdateResult result;
        check.RunSync(result);
        return result;
    }

    using Rec = std::tuple<std::string, std::string, std::string>;
    // (file name, path, version) of every entry of localupdate.xml, sorted.
    std::vector<Rec> Recorded() const
    {
        TUpdateInfo info;
        TUpdateInfoParserXML(true).LoadFromFile(App("localupdate.xml"), info);
        std::vector<Rec> r;
        for (int i = 0; i < info.Files->GetCount(); ++i) {
            const auto* f = info.Files->Items(i);
            r.emplace_back(f->CLIENTFILENAME, f->CLIENTFILEPATH, f->UpdateInfo->VERSION_DESTINATION);
        }
        std::sort(r.begin(), r.end());
        return r;
    }

    static int Mode(const std::string& name)
    {
        struct stat st {};
        return stat(name.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    }

    std::unique_ptr<PeerProcess> server_;
    std::string checkLog_;
};

TEST_F(WholeUpdateTest, CheckDownloadsAndTheUpdateProgramInstallsRecordsLogsAndRestarts)
{
    // The installation: version 1 of the main program and of a data file, both recorded.
    const std::string program1 = FakeProgram("v1"), program2 = FakeProgram("v2");
    const std::string bin1 = std::string(3000, 'a') + "Daten in Version eins" + std::string(2000, 'b');
    const std::string bin2 = std::string(3000, 'a') + "Daten in Version zwei, etwas laenger" + std::string(2000, 'b');
    const std::string bin3 = "Kopf " + bin2 + " und Version drei";
    WriteWholeFile(App("Zandrovik"), program1);
    chmod(App("Zandrovik").c_str(), 0755);
    WriteWholeFile(App("app.bin"), bin1);
    chmod(App("app.bin").c_str(), 0750);
    WriteWholeFile(App("localupdate.xml"), "<UPDATE><FILES>"
                                       "<FILE><CLIENTFILENAME>Zandrovik</CLIENTFILENAME><UPDATEINFO><VERSION_DESTINATION>"
                                       "1.0</VERSION_DESTINATION></UPDATEINFO></FILE>"
                                       "<FILE><CLIENTFILENAME>app.bin</CLIENTFILENAME><UPDATEINFO><VERSION_DESTINATION>"
                                       "1.0</VERSION_DESTINATION></UPDATEINFO></FILE></FILES></UPDATE>");
    fs::copy_file(std::string(ZV_BIN_DIR) + "/ZandrovikUpdater", App("ZandrovikUpdater"));

    // The server: the new program (downloaded beside itself, then renamed), a pack holding a newer
    // readme for a subdirectory, a chain of two patches for the data file, a file that needs no
    // further work and one whose download does not match its CRC.
    WriteWholeFile(Srv("Zandrovik"), program2);
    const std::string readme = "Liesmich aus dem Pack\n";
    WriteWholeFile(Path("gen/readme"), readme);
    WriteWholeFile(Path("gen/license"), "Lizenz\n");
    Generate({"package", Srv("docs.zvz"), "readme.txt", Path("gen/readme"), "license.txt", Path("gen/license")});
    PatchPackage("app_1_2.zvp", bin1, bin2, "2.0", "app.bin");
    PatchPackage("app_2_3.zvp", bin2, bin3, "3.0", "app.bin");
    WriteWholeFile(Srv("notes.txt"), "Hinweise\n");
    WriteWholeFile(Srv("extra.dat"), "nicht das, was update.xml verspricht");
    const std::string extra = "das versprochene Extra";
    const auto patchXml = [&](const std::string& name, const std::string& from, const std::string& to,
                              const std::string& version) {
        return "<PATCH><VERSION_DESTINATION>" + version + "</VERSION_DESTINATION><CRC_DOWNLOAD>" +
               N(TFileMappingAsByteArray(Srv(name)).GetCRC32()) + "</CRC_DOWNLOAD><SIZEINKB>1</SIZEINKB>"
               "<SERVERFILENAME>" + name + "</SERVERFILENAME><CRC_SOURCE>" + N(Crc(from)) + "</CRC_SOURCE>"
               "<CRC_DESTINATION>" + N(Crc(to)) + "</CRC_DESTINATION></PATCH>";
    };
    WriteWholeFile(Srv("update.xml"),
               "<UPDATE>\n<VERSION_DESTINATION>3.0</VERSION_DESTINATION>\n<FILES>\n"
               "<FILE><CLIENTFILENAME>Zandrovik</CLIENTFILENAME><CLIENTFILEPATH></CLIENTFILEPATH><UPDATEINFO>"
               "<VERSION_DESTINATION>2.0</VERSION_DESTINATION><CRC_DOWNLOAD>" + N(Crc(program2)) + "</CRC_DOWNLOAD>"
               "<FILEACTIONS>RESTART</FILEACTIONS><SIZEINKB>1</SIZEINKB>"
               "<TEMPDOWNLOADEXTENSION>.zvd</TEMPDOWNLOADEXTENSION></UPDATEINFO></FILE>\n"
               "<FILE><CLIENTFILENAME>app.bin</CLIENTFILENAME><UPDATEINFO><VERSION_DESTINATION>3.0"
               "</VERSION_DESTINATION><CRC_DOWNLOAD>" + N(Crc(bin3)) + "</CRC_DOWNLOAD><SIZEINKB>500</SIZEINKB>"
               "</UPDATEINFO><PATCHES>" + patchXml("app_1_2.zvp", bin1, bin2, "2.0") +
               patchXml("app_2_3.zvp", bin2, bin3, "3.0") + "</PATCHES></FILE>\n"
               "<FILE><CLIENTFILENAME>readme.txt</CLIENTFILENAME><CLIENTFILEPATH>docs</CLIENTFILEPATH><UPDATEINFO>"
               "<VERSION_DESTINATION>1.0</VERSION_DESTINATION></UPDATEINFO></FILE>\n"
               "<FILE><CLIENTFILENAME>notes.txt</CLIENTFILENAME><UPDATEINFO><VERSION_DESTINATION>1.0"
               "</VERSION_DESTINATION><CRC_DOWNLOAD>" + N(Crc("Hinweise\n")) + "</CRC_DOWNLOAD></UPDATEINFO></FILE>\n"
               "<FILE><CLIENTFILENAME>extra.dat</CLIENTFILENAME><UPDATEINFO><VERSION_DESTINATION>1.0"
               "</VERSION_DESTINATION><CRC_DOWNLOAD>" + N(Crc(extra)) + "</CRC_DOWNLOAD></UPDATEINFO></FILE>\n"
               "</FILES>\n<PACKS><PACK><SERVERFILENAME>docs.zvz</SERVERFILENAME><SIZEINKB>2</SIZEINKB><FILES>"
               "<FILE><CLIENTFILENAME>readme.txt</CLIENTFILENAME><CLIENTFILEPATH>docs</CLIENTFILEPATH><UPDATEINFO>"
               "<VERSION_DESTINATION>1.1</VERSION_DESTINATION><TEMPDOWNLOADEXTENSION>.zvz</TEMPDOWNLOADEXTENSION>"
               "</UPDATEINFO></FILE></FILES></PACK></PACKS>\n</UPDATE>\n");

    // ---- the main program's check --------------------------------------------------------------
    int confirmations = 0;
    EXPECT_EQ(Check(&confirmations).Code, aurRestart) << checkLog_;
    EXPECT_EQ(confirmations, 1);
    // Downloads arrived complete; the one with the wrong CRC left nothing behind.
    EXPECT_EQ(ReadWholeFile(App("Zandrovik.zvd")), program2);
    EXPECT_EQ(ReadWholeFile(App("Zandrovik")), program1);
    EXPECT_EQ(ReadWholeFile(App("docs.zvz")), ReadWholeFile(Srv("docs.zvz")));
    EXPECT_EQ(ReadWholeFile(App("app_1_2.zvp")), ReadWholeFile(Srv("app_1_2.zvp")));
    EXPECT_EQ(ReadWholeFile(App("app_2_3.zvp")), ReadWholeFile(Srv("app_2_3.zvp")));
    EXPECT_EQ(ReadWholeFile(App("notes.txt")), "Hinweise\n");
    EXPECT_FALSE(fs::exists(App("extra.dat")));
    EXPECT_NE(checkLog_.find("Datei \"" + std::string("http://127.0.0.1:") + server_->FirstLine() +
                             "/Linux/ZvLinux10/extra.dat\" konnte nicht geladen werden: falsche Prüfsumme"),
              std::string::npos)
        << checkLog_;
    EXPECT_TRUE(fs::is_directory(App("docs")));  // made by the access check for the pack member

    // The task list for the update program, in the order the check built it.
    TLstTask tasks;
    TUpdateTaskParserXML().LoadFromFile(App("currenttasks.xml"), tasks);
    struct Expected {
        std::string actions, file, path, version, pack, fileToPatch;
        std::uint32_t crcDownload, crcSource, crcDestination;
    };
    const std::vector<Expected> expected = {
        {"RENAME|RESTART", "Zandrovik", "", "2.0", "", "", Crc(program2), 0, 0},
        {"RENAME", "readme.txt", "docs", "1.1", "docs.zvz", "", 0, 0, 0},
        {"UNPACK", "docs.zvz", "", "", "", "", 0, 0, 0},
        {"PATCH", "app_1_2.zvp", "", "2.0", "", "app.bin", TFileMappingAsByteArray(Srv("app_1_2.zvp")).GetCRC32(),
         Crc(bin1), Crc(bin2)},
        {"PATCH", "app_2_3.zvp", "", "3.0", "", "app.bin", TFileMappingAsByteArray(Srv("app_2_3.zvp")).GetCRC32(),
         Crc(bin2), Crc(bin3)},
    };
    ASSERT_EQ(tasks.GetCount(), static_cast<int>(expected.size())) << ReadWholeFile(App("currenttasks.xml"));
    for (int i = 0; i < tasks.GetCount(); ++i) {
        const TRecTask& t = *tasks.Items(i);
        const Expected& e = expected[static_cast<std::size_t>(i)];
        SCOPED_TRACE(e.file);
        EXPECT_EQ(zv::TaskActionsToText(t.TaskActions), e.actions);
        EXPECT_EQ(t.FILENAME, e.file);
        EXPECT_EQ(t.FILEPATH, e.path);
        EXPECT_EQ(t.VERSION_DESTINATION, e.version);
        EXPECT_EQ(t.PACKFILENAME, e.pack);
        EXPECT_EQ(t.FILETOPATCH, e.fileToPatch);
        EXPECT_EQ(t.CRC_DOWNLOAD, e.crcDownload);
        EXPECT_EQ(t.CRC_SOURCE, e.crcSource);
        EXPECT_EQ(t.CRC_DESTINATION, e.crcDestination);
    }
    // The file that needed no further work is recorded by the check itself.
    EXPECT_EQ(Recorded(), (std::vector<Rec>{{"Zandrovik", "", "1.0"}, {"app.bin", "", "1.0"}, {"notes.txt", "", "1.0"}}));

    // ---- the update program, started as the main program starts it ------------------------------
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EXPECT_EQ(RunProgram({App("ZandrovikUpdater"), "-display", ":0"}), 0);
    // The main program that comes back is the new one, started without a shell and without options.
    EXPECT_EQ(WaitForFile(App("argv.txt")), "v2\n\n");
    EXPECT_EQ(ReadWholeFile(App("Zandrovik")), program2);
    EXPECT_EQ(Mode(App("Zandrovik")), 0755);
    EXPECT_EQ(ReadWholeFile(App("docs/readme.txt")), readme);
    EXPECT_EQ(ReadWholeFile(App("license.txt")), "Lizenz\n");  // the pack unpacked into the program directory
    EXPECT_EQ(ReadWholeFile(App("app.bin")), bin3);
    EXPECT_EQ(Mode(App("app.bin")), 0750);
    EXPECT_EQ(Recorded(), (std::vector<Rec>{{"Zandrovik", "", "2.0"},
                                            {"app.bin", "", "3.0"},
                                            {"docs.zvz", "", ""},
                                            {"notes.txt", "", "1.0"},
                                            {"readme.txt", "docs", "1.1"}}));
    // Nothing of the run is left behind but the log; the task file and the lock are gone.
    for (const auto& e : fs::recursive_directory_iterator(App())) {
        const std::string ext = e.path().extension().string();
        EXPECT_TRUE(ext != ".tmp" && ext != ".pbk" && ext != ".zvp" && ext != ".nfo" && ext != ".pch" && ext != ".zvd")
            << e.path();
    }
    EXPECT_FALSE(fs::exists(App("currenttasks.xml")));
    EXPECT_FALSE(fs::exists(App("ZvMUTEX")));
    const std::string log = ReadWholeFile(App("patch.log"));
    for (const std::string& line : std::vector<std::string>{
             "Info   : ", std::string(84, '-'), "5 Tasks erfolgreich geladen (" + App("currenttasks.xml") + ")",
          "---- Neuer Task (readme.txt) --------------------", "Patch: Patch erfolgreich (app_1_2.zvp)",
          "Patch: Patch erfolgreich (app_2_3.zvp)", "--------- Patch erfolgreich eingespielt ----------"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("Fehler "), std::string::npos) << log;

    // ---- the next check finds the installation up to date, apart from the file still owed ------
    WriteWholeFile(Srv("extra.dat"), extra);
    checkLog_.clear();
    EXPECT_EQ(Check().Code, aurDownloaded) << checkLog_;
    EXPECT_EQ(ReadWholeFile(App("extra.dat")), extra);
    EXPECT_FALSE(fs::exists(App("currenttasks.xml")));
    EXPECT_EQ(Check().Code, aurNoUpdates) << checkLog_;
}

} // namespace
