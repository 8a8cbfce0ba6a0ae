// The tasks left for the update program (currenttasks.xml), and the update check's tasks that carry
// display texts for the confirmation dialog as well.
#pragma once

#include "Patch/UnitEnumSet.h"
#include "Shared/UnitBaseClasses.h"

#include <cstdint>
#include <memory>
#include <string>

// Bits 0..5 in this order.
enum class TTaskAction : std::uint8_t { RENAME, UNPACK, RUNONCE, PATCH, SILENT, RESTART };
using TTaskActions = TEnumSet<TTaskAction>;

class TRecTask {
public:
    virtual ~TRecTask() = default;
    TRecTask() = default;
    TRecTask(const TRecTask&) = delete;
    TRecTask& operator=(const TRecTask&) = delete;

    virtual void Clear();
    // Copies every field of the source (the display texts too when both are update-check tasks).
    virtual void Assign(const TRecTask& source);

    std::string FILENAME;  // for a patch task: the patch package
    std::string FILEPATH;  // empty = program directory
    std::string VERSION_DESTINATION;
    std::uint32_t CRC_DESTINATION = 0;
    std::uint32_t CRC_SOURCE = 0;
    std::uint32_t CRC_DOWNLOAD = 0;
    std::string TEMPDOWNLOADEXTENSION;
    TTaskActions TaskActions;
    std::string PACKFILENAME;  // the pack the file is taken from
    std::int32_t SIZEINKB = 0;
    std::string FILETOPATCH;   // patch tasks: the file the patch applies to
};

class TRecTaskAutoUpdate : public TRecTask {
public:
    void Clear() override;
    void Assign(const TRecTask& source) override;

    std::string Description;
    std::string ReasonForUpdate;
};

// Owns its tasks. Add and Insert create a record of the list's own task class when none is given.
class TLstTask : public TLstBase<TRecTask> {
public:
    TLstTask() : TLstBase(true) {}

    TRecTask* Items(int index) const { return GetItem(index); }
    virtual TRecTask* Add(std::unique_ptr<TRecTask> task = nullptr);
    virtual TRecTask* Insert(int index, std::unique_ptr<TRecTask> task = nullptr);

protected:
    virtual std::unique_ptr<TRecTask> NewTask() const { return std::make_unique<TRecTask>(); }
};

class TLstTaskAutoUpdate : public TLstTask {
public:
    // Every task of this list is a TRecTaskAutoUpdate.
    TRecTaskAutoUpdate* Items(int index) const { return static_cast<TRecTaskAutoUpdate*>(TLstTask::Items(index)); }
    TRecTask* Add(std::unique_ptr<TRecTask> task = nullptr) override;
    TRecTask* Insert(int index, std::unique_ptr<TRecTask> task = nullptr) override;
    TRecTaskAutoUpdate* AddTask() { return static_cast<TRecTaskAutoUpdate*>(Add()); }
    TRecTaskAutoUpdate* InsertTask(int index) { return static_cast<TRecTaskAutoUpdate*>(Insert(index)); }

    // The first task with this FILENAME and FILEPATH (ASCII case folded); -1 when none.
    int IndexOfTask(const std::string& fileName, const std::string& filePath) const;
    // Appends a copy of the task.
    TRecTaskAutoUpdate* AddCopy(const TRecTask& source);

protected:
    std::unique_ptr<TRecTask> NewTask() const override { return std::make_unique<TRecTaskAutoUpdate>(); }

private:
    static std::unique_ptr<TRecTask> Checked(std::unique_ptr<TRecTask> task);
};
