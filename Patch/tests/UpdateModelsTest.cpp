/*
 * Checks the in-memory records and lists that describe available updates and the tasks to carry
 * them out. Each test builds its own local objects, so no state passes between tests and they can
 * run in any order. Within a test the steps build on each other: lists hand out pointers to the
 * records they create, the test fills those in place, and later lookups, clears or copies are
 * judged by what was filled in.
 */
#include "Patch/UnitAutoUpdateUpdateInfoClasses.h"
#include "Patch/UnitAutoUpdateUpdateTaskClasses.h"
#include "Shared/Exceptions.h"

#include <gtest/gtest.h>

TEST(UpdateInfoModel, IndexOfFileFoldsCaseOfNameAndPath)
{
    TLstUpdateInfoFile files;
    files.Add()->CLIENTFILENAME = "other.xml";
    TRecUpdateInfoFile* rec = files.Add();
    rec->CLIENTFILENAME = "Data.XML";
    rec->CLIENTFILEPATH = "Sub";
    EXPECT_EQ(files.IndexOfFile("data.xml", "sub"), 1);
    // The name matches record 1 but its path is "Sub": an empty path is compared like any other
    // value, not treated as a wildcard.
    EXPECT_EQ(files.IndexOfFile("data.xml", ""), -1);
    EXPECT_EQ(files.IndexOfFile("data.xm", "sub"), -1);
}

TEST(UpdateInfoModel, AddWithoutRecordAppendsAFreshOne)
{
    TLstUpdateInfoPatch patches;
    TRecUpdateInfoPatch* p = patches.Add();
    // A fatal check, because Items(0) below needs a record to exist.
    ASSERT_EQ(patches.GetCount(), 1);
    EXPECT_EQ(patches.Items(0), p);
    EXPECT_EQ(p->CRC_SOURCE, 0u);
    EXPECT_TRUE(p->SERVERFILENAME.empty());
    EXPECT_EQ(p->AFFILIATIONS->Count(), 0);
}

TEST(UpdateInfoModel, ClearEmptiesEverything)
{
    TUpdateInfo info;
    info.UpdateTypes.Include(TUpdateType::FORCED);
    info.VERSION_DESTINATION = "1.0";
    TRecUpdateInfoFile* f = info.Files->Add();
    f->UpdateInfo->TEMPDOWNLOADEXTENSION = ".zvz";
    f->UpdateInfo->AFFILIATIONS->Add("x");
    info.Packs->Add()->SERVERFILENAME = "p.zvz";
    info.Clear();
    EXPECT_TRUE(info.UpdateTypes.Empty());
    EXPECT_TRUE(info.VERSION_DESTINATION.empty());
    EXPECT_EQ(info.Files->GetCount(), 0);
    EXPECT_EQ(info.Packs->GetCount(), 0);

    TRecUpdateInfoPatch patch;
    patch.CRC_SOURCE = patch.CRC_DESTINATION = patch.CRC_DOWNLOAD = 5;
    patch.FileActions.Include(TFileAction::RUNONCE);
    patch.About->DESCRIPTION = "d";
    patch.Clear();
    // One sum covers all three fields: any left at 5 would make it 5, 10 or 15.
    EXPECT_EQ(patch.CRC_SOURCE + patch.CRC_DESTINATION + patch.CRC_DOWNLOAD, 0u);
    EXPECT_TRUE(patch.FileActions.Empty());
    EXPECT_TRUE(patch.About->DESCRIPTION.empty());
}

TEST(TaskModel, AssignCopiesEveryFieldAndTheDisplayTexts)
{
    TRecTaskAutoUpdate a;
    a.FILENAME = "f";
    a.FILEPATH = "p";
    a.VERSION_DESTINATION = "2.0";
    a.CRC_DESTINATION = 1;
    a.CRC_SOURCE = 2;
    a.CRC_DOWNLOAD = 3;
    a.TEMPDOWNLOADEXTENSION = ".zvz";
    a.TaskActions = {TTaskAction::PATCH, TTaskAction::SILENT};
    a.PACKFILENAME = "pack";
    a.SIZEINKB = 12;
    a.FILETOPATCH = "target";
    a.Description = "desc";
    a.ReasonForUpdate = "why";
    TRecTaskAutoUpdate b;
    b.Assign(a);
    EXPECT_EQ(b.FILENAME, "f");
    EXPECT_EQ(b.FILEPATH, "p");
    EXPECT_EQ(b.VERSION_DESTINATION, "2.0");
    EXPECT_EQ(b.CRC_DESTINATION, 1u);
    EXPECT_EQ(b.CRC_SOURCE, 2u);
    EXPECT_EQ(b.CRC_DOWNLOAD, 3u);
    EXPECT_EQ(b.TEMPDOWNLOADEXTENSION, ".zvz");
    EXPECT_EQ(b.TaskActions, (TTaskActions{TTaskAction::PATCH, TTaskAction::SILENT}));
    EXPECT_EQ(b.PACKFILENAME, "pack");
    EXPECT_EQ(b.SIZEINKB, 12);
    EXPECT_EQ(b.FILETOPATCH, "target");
    EXPECT_EQ(b.Description, "desc");
    EXPECT_EQ(b.ReasonForUpdate, "why");

    // A plain task takes the common fields and leaves the texts alone.
    TRecTask plain;
    plain.FILENAME = "g";
    // b still holds the texts copied from a, so "desc" surviving here shows that they were not
    // blanked.
    b.Assign(plain);
    EXPECT_EQ(b.FILENAME, "g");
    EXPECT_EQ(b.Description, "desc");
}

TEST(TaskModel, ListsCreateTheirOwnRecordClassAndFindByNameAndPath)
{
    TLstTaskAutoUpdate list;
    TRecTask* t = list.Add();
    ASSERT_NE(dynamic_cast<TRecTaskAutoUpdate*>(t), nullptr);
    t->FILENAME = "Zandrovik";
    // Inserting at 0 moves the earlier record from index 0 to 1, which the "zandrovik" lookup
    // below relies on.
    TRecTaskAutoUpdate* first = list.InsertTask(0);
    first->FILENAME = "Data.xml";
    first->FILEPATH = "Sub";
    EXPECT_EQ(list.Items(0), first);
    EXPECT_EQ(list.IndexOfTask("data.XML", "sub"), 0);
    EXPECT_EQ(list.IndexOfTask("zandrovik", ""), 1);
    EXPECT_EQ(list.IndexOfTask("zandrovik", "sub"), -1);
    // A base-class record is refused, so code may rely on this list holding the derived type.
    EXPECT_THROW(list.Add(std::make_unique<TRecTask>()), EInvalidOperation);
    EXPECT_THROW(list.Insert(5), EListError);

    TRecTaskAutoUpdate* copy = list.AddCopy(*first);
    // first is used again after the list has grown, so existing records must keep their addresses.
    EXPECT_NE(copy, first);
    EXPECT_EQ(copy->FILEPATH, "Sub");

    TLstTask plain;
    // The counterpart of the cast above: the base list must create plain records.
    EXPECT_EQ(dynamic_cast<TRecTaskAutoUpdate*>(plain.Add()), nullptr);
}
