/*
 * Copies, resets and stores the tasks that an update check produces and the task list carries.
 * TLstTask creates missing records through the virtual NewTask, so each list class gets records of
 * its own kind. TLstTaskAutoUpdate lets every incoming task pass Checked, which is what makes the
 * static casts in its accessors valid.
 */
#include "Patch/UnitAutoUpdateUpdateTaskClasses.h"

#include "Shared/Exceptions.h"
#include "Shared/SysUtils.h"

void TRecTask::Clear()
{
    FILENAME.clear();
    FILEPATH.clear();
    VERSION_DESTINATION.clear();
    CRC_DESTINATION = 0;
    CRC_SOURCE = 0;
    CRC_DOWNLOAD = 0;
    TEMPDOWNLOADEXTENSION.clear();
    TaskActions.Clear();
    PACKFILENAME.clear();
    SIZEINKB = 0;
    FILETOPATCH.clear();
}

void TRecTask::Assign(const TRecTask& source)
{
    if (&source == this)
        return;
    FILENAME = source.FILENAME;
    FILEPATH = source.FILEPATH;
    VERSION_DESTINATION = source.VERSION_DESTINATION;
    CRC_DESTINATION = source.CRC_DESTINATION;
    CRC_SOURCE = source.CRC_SOURCE;
    CRC_DOWNLOAD = source.CRC_DOWNLOAD;
    TEMPDOWNLOADEXTENSION = source.TEMPDOWNLOADEXTENSION;
    TaskActions = source.TaskActions;
    PACKFILENAME = source.PACKFILENAME;
    SIZEINKB = source.SIZEINKB;
    FILETOPATCH = source.FILETOPATCH;
}

void TRecTaskAutoUpdate::Clear()
{
    TRecTask::Clear();
    Description.clear();
    ReasonForUpdate.clear();
}

void TRecTaskAutoUpdate::Assign(const TRecTask& source)
{
    TRecTask::Assign(source);
    // A plain TRecTask has no display texts, so Description and ReasonForUpdate then keep the
    // values they had before the call.
    if (const auto* other = dynamic_cast<const TRecTaskAutoUpdate*>(&source)) {
        Description = other->Description;
        ReasonForUpdate = other->ReasonForUpdate;
    }
}

TRecTask* TLstTask::Add(std::unique_ptr<TRecTask> task)
{
    return Insert(GetCount(), std::move(task));
}

TRecTask* TLstTask::Insert(int index, std::unique_ptr<TRecTask> task)
{
    if (!task)
        task = NewTask();
    return InsertItem(index, std::move(task));
}

std::unique_ptr<TRecTask> TLstTaskAutoUpdate::Checked(std::unique_ptr<TRecTask> task)
{
    // Null passes, because TLstTask::Insert replaces it with a record from NewTask. A task of
    // another class raises before the list changes, and is destroyed with the argument that owned
    // it.
    if (task && !dynamic_cast<TRecTaskAutoUpdate*>(task.get()))
        throw EInvalidOperation("TLstTaskAutoUpdate.Add: Task ist kein TRecTaskAutoUpdate");
    return task;
}

TRecTask* TLstTaskAutoUpdate::Add(std::unique_ptr<TRecTask> task)
{
    // TLstTask::Add ends in the virtual Insert, so the task is checked there once more, with the
    // same result.
    return TLstTask::Add(Checked(std::move(task)));
}

TRecTask* TLstTaskAutoUpdate::Insert(int index, std::unique_ptr<TRecTask> task)
{
    return TLstTask::Insert(index, Checked(std::move(task)));
}

int TLstTaskAutoUpdate::IndexOfTask(const std::string& fileName, const std::string& filePath) const
{
    for (int i = 0; i < GetCount(); ++i) {
        const TRecTask* task = TLstTask::Items(i);
        if (SameText(task->FILENAME, fileName) && SameText(task->FILEPATH, filePath))
            return i;
    }
    return -1;
}

TRecTaskAutoUpdate* TLstTaskAutoUpdate::AddCopy(const TRecTask& source)
{
    // The copy starts out new, so its display texts are empty when the source is a plain task.
    auto copy = std::make_unique<TRecTaskAutoUpdate>();
    copy->Assign(source);
    return static_cast<TRecTaskAutoUpdate*>(Add(std::move(copy)));
}
