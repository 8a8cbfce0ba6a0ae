/*
 * Gathers what an update check works on and turns entries of the server's description into tasks.
 * The constructor creates the owned parts and resolves the user; Assign hands the settings to
 * another object and leaves that object's infos and tasks as they are. Plain, formatted and
 * exception messages all run through Log to the OnLog listener. The task builders write into the
 * shared Tasks->List, where the order of calls matters, because an insertion shifts the tasks
 * behind it.
 */
#include "Patch/UnitAutoUpdateParameter.h"

#include "Patch/UnitAutoUpdatePaths.h"
#include "Shared/Exceptions.h"
#include "Shared/UnitLinuxUtils.h"
#include "Shared/UnitProxySettings.h"

#include <cctype>

namespace zv {

// Prefixes are stripped in a loop because layers can stack them: "TStore.Load: EInOut: disk full"
// first loses "TStore.Load: ", then "EInOut: ", and "disk full" remains. Each round shortens the
// text, so the loop ends.
std::string LogText(const std::exception& e)
{
    std::string text = StringReplace(Trim(e.what()), "\n", " ", rfReplaceAll);
    // "TClass.Method: ", "EClass: " in front, as the lower layers build their messages.
    for (;;) {
        std::size_t i = 0;
        const auto identifier = [&] {
            const std::size_t start = i;
            while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
                ++i;
            return i > start;
        };
        // A prefix must begin with T or E and a second capital, so a sentence such as "The file is
        // missing" stays whole. The size test comes first because text[1] is read.
        if (text.size() < 2 || (text[0] != 'T' && text[0] != 'E') || !std::isupper(static_cast<unsigned char>(text[1])) ||
            !identifier())
            break;
        while (i < text.size() && text[i] == '.') {
            ++i;
            if (!identifier())
                break;
        }
        // The text is trimmed, so something always follows a matched ": " and a message is not
        // stripped down to nothing.
        if (text.compare(i, 2, ": ") != 0)
            break;
        text = Trim(text.substr(i + 2));
    }
    return text;
}

} // namespace zv

TAutoUpdateTasks::TAutoUpdateTasks() : List(std::make_unique<TLstTaskAutoUpdate>()) {}

void TAutoUpdateTasks::Assign(const TAutoUpdateTasks& source)
{
    // Self-assignment must stop here: Clear() below would empty the very list that is being
    // copied.
    if (&source == this)
        return;
    Forced = source.Forced;
    ForcedVersion = source.ForcedVersion;
    List->Clear();
    for (int i = 0; i < source.List->GetCount(); ++i)
        List->AddCopy(*source.List->Items(i));
}

// HomeDir is computed from User, which works because User is declared before HomeDir in the class
// and is therefore initialised first.
TAutoUpdateParameter::TAutoUpdateParameter()
    : User(zv::InvokingUser()),
      HomeDir(User ? User->Home : std::string()),
      Proxy(std::make_unique<TProxySettings>()),
      LocalInfo(std::make_unique<TUpdateInfo>()),
      ServerInfo(std::make_unique<TUpdateInfo>()),
      Tasks(std::make_unique<TAutoUpdateTasks>())
{
    Proxy->Reset();
}

// Defined here because the header only forward-declares TProxySettings, and unique_ptr needs the
// complete type to delete it.
TAutoUpdateParameter::~TAutoUpdateParameter() = default;

TTaskActions TAutoUpdateParameter::FileActionsToTaskActions(TFileActions actions) const
{
    TTaskActions result;
    if (actions.Contains(TFileAction::SILENT))
        result.Include(TTaskAction::SILENT);
    if (actions.Contains(TFileAction::RESTART))
        result.Include(TTaskAction::RESTART);
    if (actions.Contains(TFileAction::RUNONCE))
        result.Include(TTaskAction::RUNONCE);
    return result;
}

void TAutoUpdateParameter::Log(const std::string& message, std::uint8_t level)
{
    // Without a listener the message is dropped; calling an empty std::function would throw.
    if (OnLog)
        OnLog(this, message, level);
}

void TAutoUpdateParameter::LogFmt(const std::string& format, std::initializer_list<FormatArg> args, std::uint8_t level)
{
    Log(Format(format, args), level);
}

void TAutoUpdateParameter::LogException(const std::exception& e, const std::string& method)
{
    // The log is read by users: the message alone, without where in the program it arose.
    (void)method;
    Log(zv::LogText(e), 2);
}

void TAutoUpdateParameter::Assign(const TAutoUpdateParameter& source)
{
    if (&source == this)
        return;
    Proxy->Assign(source.Proxy.get());
    AppDir = source.AppDir;
    LocalFile = source.LocalFile;
    ServerFile = source.ServerFile;
    BaseURL = source.BaseURL;
    TaskFile = source.TaskFile;
    User = source.User;
    HomeDir = source.HomeDir;
    OnLog = source.OnLog;
}

std::string TAutoUpdateParameter::ExpandPath(const std::string& name, const std::string& path) const
{
    return zv::ExpandUpdatePath(AppDir, HomeDir, name, path);
}

void TAutoUpdateParameter::AddFileTask(const TRecUpdateInfoFile& rec, const std::string& packName)
{
    TLstTaskAutoUpdate& list = *Tasks->List;
    // The first task for a file wins; a later call for the same name and path changes nothing.
    if (list.IndexOfTask(rec.CLIENTFILENAME, rec.CLIENTFILEPATH) != -1)
        return;
    const TRecUpdateInfo& info = *rec.UpdateInfo;
    TRecTaskAutoUpdate* task = list.InsertTask(0);
    task->TaskActions = FileActionsToTaskActions(info.FileActions);
    // RENAME is set only when the temporary extension really differs: "tool.so" with ".new" gets
    // it, with ".SO" it does not, as case is ignored.
    if (!info.TEMPDOWNLOADEXTENSION.empty() &&
        !SameText(info.TEMPDOWNLOADEXTENSION, ExtractFileExt(rec.CLIENTFILENAME)))
        task->TaskActions.Include(TTaskAction::RENAME);
    task->FILENAME = rec.CLIENTFILENAME;
    task->FILEPATH = rec.CLIENTFILEPATH;
    task->CRC_DOWNLOAD = info.CRC_DOWNLOAD;
    task->VERSION_DESTINATION = info.VERSION_DESTINATION;
    task->TEMPDOWNLOADEXTENSION = info.TEMPDOWNLOADEXTENSION;
    task->SIZEINKB = info.SIZEINKB;
    task->PACKFILENAME = packName;
    task->Description = info.About->DESCRIPTION;
    task->ReasonForUpdate = info.About->REASONFORUPDATE;
}

void TAutoUpdateParameter::AddPackTask(const TRecUpdateInfoPack& pack)
{
    TLstTaskAutoUpdate& list = *Tasks->List;
    // Several files can come from one pack, so the pack is entered once, found again by its server
    // name.
    if (list.IndexOfTask(pack.SERVERFILENAME, "") != -1)
        return;
    TRecTaskAutoUpdate* task = list.InsertTask(0);
    task->TaskActions = {TTaskAction::UNPACK};
    task->FILENAME = pack.SERVERFILENAME;
    task->CRC_DOWNLOAD = pack.CRC;
    task->SIZEINKB = pack.SIZEINKB;
    task->Description = pack.About->DESCRIPTION;
    task->ReasonForUpdate = pack.About->REASONFORUPDATE;
}

void TAutoUpdateParameter::AddPatchTasks(const TLstUpdateInfoPatch& patches, const std::string& fileName, int index)
{
    TLstTaskAutoUpdate& list = *Tasks->List;
    for (int i = 0; i < patches.GetCount(); ++i) {
        const TRecUpdateInfoPatch& patch = *patches.Items(i);
        // Adding i keeps the patches in chain order: with index 2, three patches land at 3, 4 and
        // 5. Each patch builds on the result of the one before, so this order must hold.
        TRecTaskAutoUpdate* task = index == -1 ? list.AddTask() : list.InsertTask(index + 1 + i);
        task->TaskActions = FileActionsToTaskActions(patch.FileActions) + TTaskAction::PATCH;
        task->FILENAME = patch.SERVERFILENAME;
        task->VERSION_DESTINATION = patch.VERSION_DESTINATION;
        task->CRC_DOWNLOAD = patch.CRC_DOWNLOAD;
        task->CRC_DESTINATION = patch.CRC_DESTINATION;
        task->CRC_SOURCE = patch.CRC_SOURCE;
        task->SIZEINKB = patch.SIZEINKB;
        task->Description = patch.About->DESCRIPTION;
        task->ReasonForUpdate = patch.About->REASONFORUPDATE;
        task->FILETOPATCH = fileName;
    }
}
