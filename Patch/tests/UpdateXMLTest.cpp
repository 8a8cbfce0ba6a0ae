/*
 * Checks the XML reader and writer of the update information and of the task list against fixed
 * texts, a data file and each other. The reader tests pin down which elements are found, how texts
 * become numbers and sets, and which input raises. The writer tests save to a scratch directory or
 * a memory stream, check the raw text or its well-formedness, and in the round trips load the file
 * again and compare field by field. What the writer leaves out on purpose shows up there as 0 or
 * an empty text.
 */
#include "Patch/UnitAutoUpdateXML.h"
#include "Patch/tests/PatchTestUtil.h"
#include "Shared/Exceptions.h"
#include "Shared/Streams.h"

#include <gtest/gtest.h>

using namespace zv::test;

namespace {

std::string DataFile(const std::string& name)
{
    return std::string(ZV_TEST_DATA_DIR) + "/" + name;
}

// Fills an info object owned by the caller, so a test can preset fields and see what the reader
// leaves alone. Exceptions of the reader pass through to the test.
void ReadInfo(const std::string& xml, TUpdateInfo& info)
{
    TStringStream stream(xml);
    TUpdateInfoParserXML().LoadFromStream(stream, info);
}

} // namespace

// The expected values mirror update.xml in the test data directory, which the round trip test
// further down loads too; a change to that file has to be carried into both.
TEST(UpdateInfoReader, ReadsTheServerDescription)
{
    TUpdateInfo info;
    TUpdateInfoParserXML().LoadFromFile(DataFile("update.xml"), info);
    EXPECT_TRUE(info.UpdateTypes.Contains(TUpdateType::FORCED));
    EXPECT_EQ(info.VERSION_DESTINATION, "1.2.0.0");
    // ASSERT rather than EXPECT, because the items are dereferenced right after and a short list
    // would have no such item.
    ASSERT_EQ(info.Files->GetCount(), 2);

    const TRecUpdateInfoFile& zv = *info.Files->Items(0);
    EXPECT_EQ(zv.CLIENTFILENAME, "Zandrovik");
    EXPECT_EQ(zv.CLIENTFILEPATH, "");
    const TRecUpdateInfo& ui = *zv.UpdateInfo;
    EXPECT_EQ(ui.About->DESCRIPTION, "Hauptprogramm");
    EXPECT_EQ(ui.About->REASONFORUPDATE, "Fehlerbehebung");
    EXPECT_EQ(ui.VERSION_DESTINATION, "1.2.0.0");
    // The largest unsigned 32-bit value: a reader going through a signed 32-bit integer could not
    // deliver it.
    EXPECT_EQ(ui.CRC_DOWNLOAD, 4294967295u);
    // Compares the whole set, so an additional action fails as well as a missing one.
    EXPECT_EQ(ui.FileActions, TFileActions{TFileAction::RESTART});
    EXPECT_EQ(ui.SIZEINKB, 1800);
    ASSERT_EQ(ui.AFFILIATIONS->Count(), 2);
    EXPECT_EQ(ui.AFFILIATIONS->Strings(1), "sub/b.txt");
    EXPECT_EQ(ui.TEMPDOWNLOADEXTENSION, ".zvz");

    // Every sibling after the first PATCH is a patch, whatever its name.
    ASSERT_EQ(zv.Patches->GetCount(), 2);
    const TRecUpdateInfoPatch& p = *zv.Patches->Items(0);
    EXPECT_EQ(p.SERVERFILENAME, "zv-1.0-1.1.zvp");
    EXPECT_EQ(p.CRC_SOURCE, 100u);
    EXPECT_EQ(p.CRC_DESTINATION, 200u);
    EXPECT_EQ(p.CRC_DOWNLOAD, 11u);
    EXPECT_EQ(p.SIZEINKB, 40);
    EXPECT_EQ(p.FileActions, TFileActions{TFileAction::SILENT});
    // The second patch starts from the checksum the first one ends with, 200, so the two form a
    // chain beginning at 100.
    EXPECT_EQ(zv.Patches->Items(1)->CRC_SOURCE, 200u);

    const TRecUpdateInfoFile& doc = *info.Files->Items(1);
    EXPECT_EQ(doc.CLIENTFILENAME, "Tom & Jerry.txt");
    EXPECT_EQ(doc.CLIENTFILEPATH, "docs");
    EXPECT_EQ(doc.UpdateInfo->VERSION_DESTINATION, "1.0");

    ASSERT_EQ(info.Packs->GetCount(), 1);
    const TRecUpdateInfoPack& pack = *info.Packs->Items(0);
    EXPECT_EQ(pack.SERVERFILENAME, "pics.zvz");
    EXPECT_EQ(pack.SIZEINKB, 300);
    EXPECT_EQ(pack.CRC, 0u);
    ASSERT_EQ(pack.Files->GetCount(), 1);
    EXPECT_EQ(pack.Files->Items(0)->UpdateInfo->VERSION_DESTINATION, "2.0");
}

// Names are matched in upper case only, while the separator and the order do not matter: a bar, a
// blank and a comma all work, and SILENT RUNONCE gives the same set as RUNONCE|SILENT. Unknown
// names such as OTHER are passed over without an error.
TEST(UpdateInfoReader, UpdateTypesAndFileActionsAreFoundByName)
{
    const struct {
        const char* types;
        bool forced;
    } typeCases[] = {{"FORCED", true}, {"FORCED,OTHER", true}, {"forced", false}, {"", false}};
    for (const auto& c : typeCases) {
        // A fresh object for each case, so that a type found for one row cannot show up in the
        // next.
        TUpdateInfo info;
        ReadInfo(std::string("<UPDATE UPDATETYPES=\"") + c.types + "\"></UPDATE>", info);
        EXPECT_EQ(info.UpdateTypes.Contains(TUpdateType::FORCED), c.forced) << c.types;
    }

    const struct {
        const char* text;
        TFileActions actions;
    } actionCases[] = {
        {"RUNONCE|SILENT", {TFileAction::RUNONCE, TFileAction::SILENT}},
        {"SILENT RUNONCE", {TFileAction::RUNONCE, TFileAction::SILENT}},
        {"OPTIONAL,RESTART", {TFileAction::OPTIONAL, TFileAction::RESTART}},
        {"silent", {}},
    };
    for (const auto& c : actionCases) {
        TUpdateInfo info;
        ReadInfo(std::string("<UPDATE><FILES><FILE><UPDATEINFO><FILEACTIONS>") + c.text +
                     "</FILEACTIONS></UPDATEINFO></FILE></FILES></UPDATE>",
                 info);
        ASSERT_EQ(info.Files->GetCount(), 1);
        EXPECT_EQ(info.Files->Items(0)->UpdateInfo->FileActions, c.actions) << c.text;
    }
}

TEST(UpdateInfoReader, ListElementsStartAtTheirFirstExpectedChild)
{
    TUpdateInfo info;
    ReadInfo("<UPDATE><FILES><FILE><CLIENTFILENAME>a</CLIENTFILENAME><PATCHES><OTHER></OTHER>"
             "<PATCH><SERVERFILENAME>p</SERVERFILENAME></PATCH></PATCHES></FILE></FILES></UPDATE>",
             info);
    ASSERT_EQ(info.Files->GetCount(), 1);
    // The list is read only when it starts with a PATCH, even when a later child is one.
    EXPECT_EQ(info.Files->Items(0)->Patches->GetCount(), 0);

    // The counterpart: with a PATCH in front the list is read, and the OTHER behind it counts as a
    // second entry.
    TUpdateInfo two;
    ReadInfo("<UPDATE><FILES><FILE><PATCHES><PATCH></PATCH><OTHER></OTHER></PATCHES></FILE></FILES></UPDATE>", two);
    EXPECT_EQ(two.Files->Items(0)->Patches->GetCount(), 2);
}

// The doubled backslash puts the two characters backslash and n into the XML, not a line break. A
// text made up only of blanks, such pairs, a lone n and real line breaks reads as empty, and the
// same pairs between elements must not keep FILES or FILE from being found.
TEST(UpdateInfoReader, BlankAndEscapedLineBreakTextsReadEmpty)
{
    TUpdateInfo info;
    ReadInfo("<UPDATE>\n  <VERSION_DESTINATION>  \\n\\n  n \r\n</VERSION_DESTINATION>\\n<FILES>\\n"
             "<FILE><CLIENTFILENAME>x</CLIENTFILENAME></FILE></FILES></UPDATE>",
             info);
    EXPECT_EQ(info.VERSION_DESTINATION, "");
    ASSERT_EQ(info.Files->GetCount(), 1);
    EXPECT_EQ(info.Files->Items(0)->CLIENTFILENAME, "x");
}

// The root itself may be spelled in any case, but a child standing in for it must be UPDATE in
// capitals: ROOT with UPDATE gives 2, ROOT with update gives nothing. A page that is no update
// description at all, such as an HTML error page, is passed over without an exception.
TEST(UpdateInfoReader, RootIsUpdateInAnyCaseOrItsFirstUpdateChild)
{
    const struct {
        const char* xml;
        const char* version;
    } cases[] = {
        {"<update><VERSION_DESTINATION>1</VERSION_DESTINATION></update>", "1"},
        {"<ROOT><UPDATE><VERSION_DESTINATION>2</VERSION_DESTINATION></UPDATE></ROOT>", "2"},
        {"<ROOT><update><VERSION_DESTINATION>3</VERSION_DESTINATION></update></ROOT>", "old"},
        {"<html><body>Not Found</body></html>", "old"},
    };
    for (const auto& c : cases) {
        TUpdateInfo info;
        // A marker value: if it is still there after the read, the reader found no root and left
        // the object untouched.
        info.VERSION_DESTINATION = "old";
        ReadInfo(c.xml, info);
        EXPECT_EQ(info.VERSION_DESTINATION, c.version) << c.xml;
    }
}

TEST(UpdateInfoReader, CrcOutsideUnsigned32BitsFailsTheRead)
{
    // The nearest values outside the range on both sides: 4294967296 is one above the largest
    // unsigned 32-bit number, -1 is one below zero.
    for (const char* crc : {"4294967296", "-1"}) {
        TUpdateInfo info;
        EXPECT_THROW(ReadInfo(std::string("<UPDATE><FILES><FILE><UPDATEINFO><CRC_DOWNLOAD>") + crc +
                                  "</CRC_DOWNLOAD></UPDATEINFO></FILE></FILES></UPDATE>",
                              info),
                     ERangeError)
            << crc;
    }
    // Text that is no number at all is treated differently from a number out of range: it reads as
    // 0 and the rest of the read goes on.
    TUpdateInfo info;
    ReadInfo("<UPDATE><FILES><FILE><UPDATEINFO><CRC_DOWNLOAD>abc</CRC_DOWNLOAD><SIZEINKB>x</SIZEINKB>"
             "</UPDATEINFO></FILE></FILES></UPDATE>",
             info);
    EXPECT_EQ(info.Files->Items(0)->UpdateInfo->CRC_DOWNLOAD, 0u);
    EXPECT_EQ(info.Files->Items(0)->UpdateInfo->SIZEINKB, 0);
}

TEST(UpdateInfoReader, BrokenTagRaisesAndMissingFileRaises)
{
    TUpdateInfo info;
    // The text ends inside a tag. This is a range error, so a caller that catches only stream
    // errors does not see it.
    EXPECT_THROW(ReadInfo("<UPDATE><FILES", info), ERangeError);
    // EXPECT_THROW also accepts derived classes, so a more specific open error such as EFOpenError
    // satisfies this too.
    EXPECT_THROW(TUpdateInfoParserXML().LoadFromFile("/nonexistent/localupdate.xml", info), EStreamError);
}

TEST(UpdateInfoWriter, LocalInfoReadsBackWithTheSameFilesAndIsWellFormed)
{
    ScratchDir dir;
    TUpdateInfo source;
    TUpdateInfoParserXML().LoadFromFile(DataFile("update.xml"), source);
    // Holds all five characters XML reserves, so the file is well-formed and reads back equal only
    // if the writer escapes them and the reader undoes it.
    source.Files->Items(1)->UpdateInfo->About->DESCRIPTION = "<b>\"Tom\" & 'Jerry'</b>";
    const std::string file = dir / "localupdate.xml";
    TUpdateInfoSaveXML().SaveToFile(file, source);
    EXPECT_TRUE(XmlWellFormed(file)) << ReadWholeFile(file);

    TUpdateInfo back;
    TUpdateInfoParserXML().LoadFromFile(file, back);
    EXPECT_TRUE(back.UpdateTypes.Contains(TUpdateType::FORCED));
    EXPECT_EQ(back.VERSION_DESTINATION, source.VERSION_DESTINATION);
    ASSERT_EQ(back.Files->GetCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const TRecUpdateInfoFile& a = *source.Files->Items(i);
        const TRecUpdateInfoFile& b = *back.Files->Items(i);
        EXPECT_EQ(b.CLIENTFILENAME, a.CLIENTFILENAME);
        EXPECT_EQ(b.CLIENTFILEPATH, a.CLIENTFILEPATH);
        EXPECT_EQ(b.UpdateInfo->VERSION_DESTINATION, a.UpdateInfo->VERSION_DESTINATION);
        EXPECT_EQ(b.UpdateInfo->CRC_DOWNLOAD, a.UpdateInfo->CRC_DOWNLOAD);
        EXPECT_EQ(b.UpdateInfo->FileActions, a.UpdateInfo->FileActions);
        EXPECT_EQ(b.UpdateInfo->AFFILIATIONS->Text(), a.UpdateInfo->AFFILIATIONS->Text());
        EXPECT_EQ(b.UpdateInfo->About->DESCRIPTION, a.UpdateInfo->About->DESCRIPTION);
        EXPECT_EQ(b.UpdateInfo->TEMPDOWNLOADEXTENSION, a.UpdateInfo->TEMPDOWNLOADEXTENSION);
        // Sizes of files and patches are not part of the local file. The source has 1800 here, yet
        // 0 comes back; the size of a pack, checked below, is kept.
        EXPECT_EQ(b.UpdateInfo->SIZEINKB, 0);
        // The inner loop indexes both lists with the same counter, so the test must stop here if
        // their lengths differ.
        ASSERT_EQ(b.Patches->GetCount(), a.Patches->GetCount());
        for (int j = 0; j < a.Patches->GetCount(); ++j) {
            EXPECT_EQ(b.Patches->Items(j)->CRC_SOURCE, a.Patches->Items(j)->CRC_SOURCE);
            EXPECT_EQ(b.Patches->Items(j)->CRC_DESTINATION, a.Patches->Items(j)->CRC_DESTINATION);
            EXPECT_EQ(b.Patches->Items(j)->SERVERFILENAME, a.Patches->Items(j)->SERVERFILENAME);
            EXPECT_EQ(b.Patches->Items(j)->SIZEINKB, 0);
        }
    }
    ASSERT_EQ(back.Packs->GetCount(), 1);
    EXPECT_EQ(back.Packs->Items(0)->SIZEINKB, 300);
    EXPECT_EQ(back.Packs->Items(0)->Files->Items(0)->CLIENTFILENAME, "logo.png");
}

// Elements without a value are omitted, and so is a parent left with nothing to hold. A size alone
// does not count, since it is not written.
TEST(UpdateInfoWriter, WritesOnlyWhatCarriesAValue)
{
    TUpdateInfo info;
    TRecUpdateInfoFile* f = info.Files->Add();
    f->CLIENTFILENAME = "a.txt";
    f->UpdateInfo->SIZEINKB = 10;  // not written, so no UPDATEINFO either
    f->Patches->Add();             // an empty patch is left out
    TMemoryStream out;
    TUpdateInfoSaveXML().SaveToStream(out, info);
    const std::string text = out.DataString();
    EXPECT_EQ(text.find("UPDATETYPES"), std::string::npos);
    EXPECT_EQ(text.find("VERSION_DESTINATION"), std::string::npos);
    EXPECT_EQ(text.find("CLIENTFILEPATH"), std::string::npos);
    EXPECT_EQ(text.find("UPDATEINFO"), std::string::npos);
    EXPECT_EQ(text.find("<PATCH>"), std::string::npos);
    EXPECT_EQ(text.find("PACKS"), std::string::npos);
    // Guards the checks above, which an empty output would pass too.
    EXPECT_NE(text.find("<CLIENTFILENAME>"), std::string::npos);
}

TEST(TaskFile, TasksReadBackInOrderAndTheFileIsWellFormed)
{
    ScratchDir dir;
    TLstTaskAutoUpdate tasks;
    // The pointer is used again after the second AddTask and in the comparison at the end, so the
    // list must not move its tasks when it grows.
    TRecTaskAutoUpdate* full = tasks.AddTask();
    // The blanks around the name are deliberate: they are gone when the task is read back.
    full->FILENAME = " zv-1.0-1.1.zvp ";
    full->VERSION_DESTINATION = "1.1";
    full->CRC_DESTINATION = 4294967295u;
    full->CRC_SOURCE = 7;
    full->CRC_DOWNLOAD = 8;
    full->SIZEINKB = 40;
    full->FILETOPATCH = "Zandrovik";
    // Listed in another order than the file shows: the attribute comes out as
    // RENAME|PATCH|SILENT|RESTART, so its order does not follow this list.
    full->TaskActions = {TTaskAction::PATCH, TTaskAction::SILENT, TTaskAction::RENAME, TTaskAction::RESTART};
    TRecTaskAutoUpdate* bare = tasks.AddTask();
    bare->FILENAME = "Q&A <neu>.txt";
    bare->FILEPATH = "docs";
    bare->TEMPDOWNLOADEXTENSION = ".zvz";
    bare->PACKFILENAME = "pack.zvz";

    const std::string file = dir / "currenttasks.xml";
    TUpdateTaskWriterXML().SaveToFile(file, tasks);
    EXPECT_TRUE(XmlWellFormed(file)) << ReadWholeFile(file);
    const std::string text = ReadWholeFile(file);
    EXPECT_NE(text.find("TASKACTION=\"RENAME|PATCH|SILENT|RESTART\""), std::string::npos) << text;
    // A task without actions still gets the attribute, with an empty value, and reads back as an
    // empty set.
    EXPECT_NE(text.find("TASKACTION=\"\""), std::string::npos) << text;

    TLstTask back;
    // Loading has to replace the list. If it appended, the stale entry would make the count 3 and
    // shift the items compared below.
    back.Add()->FILENAME = "stale";
    TUpdateTaskParserXML().LoadFromFile(file, back);
    ASSERT_EQ(back.GetCount(), 2);
    const TRecTask& a = *back.Items(0);
    EXPECT_EQ(a.FILENAME, "zv-1.0-1.1.zvp");
    EXPECT_EQ(a.FILEPATH, "");
    EXPECT_EQ(a.VERSION_DESTINATION, "1.1");
    EXPECT_EQ(a.CRC_DESTINATION, 4294967295u);
    EXPECT_EQ(a.CRC_SOURCE, 7u);
    EXPECT_EQ(a.CRC_DOWNLOAD, 8u);
    EXPECT_EQ(a.SIZEINKB, 40);
    EXPECT_EQ(a.FILETOPATCH, "Zandrovik");
    EXPECT_EQ(a.TaskActions, full->TaskActions);
    const TRecTask& b = *back.Items(1);
    EXPECT_TRUE(b.TaskActions.Empty());
    EXPECT_EQ(b.FILENAME, "Q&A <neu>.txt");
    EXPECT_EQ(b.FILEPATH, "docs");
    EXPECT_EQ(b.TEMPDOWNLOADEXTENSION, ".zvz");
    EXPECT_EQ(b.PACKFILENAME, "pack.zvz");
    EXPECT_EQ(b.VERSION_DESTINATION, "");
}

// With no tasks the file still has to be a well-formed document that loads as an empty list, so
// that saving an emptied list leaves something readable behind.
TEST(TaskFile, EmptyListWritesNoTasksElement)
{
    ScratchDir dir;
    TLstTask none;
    const std::string file = dir / "currenttasks.xml";
    TUpdateTaskWriterXML().SaveToFile(file, none);
    EXPECT_TRUE(XmlWellFormed(file));
    EXPECT_EQ(ReadWholeFile(file).find("TASKS"), std::string::npos);
    TLstTask back;
    TUpdateTaskParserXML().LoadFromFile(file, back);
    EXPECT_EQ(back.GetCount(), 0);
}
