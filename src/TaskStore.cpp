#include "TaskStore.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Clock.h"
#include "FolderSize.h"
#include "Profile.h"
#include "Schedule.h"
#include "stdafx.h"

namespace {

const char* const kScheduleSuffixes[8] = {"_set_type",     "_set_date",      "_next_set_year",   "_next_set_month",
                                          "_next_set_day", "_next_set_hour", "_next_set_minute", "_next_set_second"};

const char* const kFolderSuffixes[4] = {"_Folder_name", "_Folder_ModifyDate", "_Folder_size", "_Folder_path"};

std::string Decimal(long long n) { return std::to_string(n); }

} // namespace

std::list<std::string> SplitNameList(const std::string& list)
{
    std::list<std::string> names;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

size_t TaskNameCharacters(const std::string& name)
{
    size_t count = 0;
    for (unsigned char c : name)
        count += (c & 0xC0) != 0x80;
    return count;
}

int CheckTaskName(const std::string& name)
{
    if (name.empty())
        return TASK_NAME_EMPTY;
    // "[" and "]" end a section name, ":" separates the list of names, line
    // breaks end the line, and surrounding blanks do not survive a read.
    if (name.find_first_of("[]:\r\n") != std::string::npos || name.front() == ' ' || name.back() == ' ' ||
        name.front() == '\t' || name.back() == '\t')
        return TASK_NAME_BAD_CHARACTER;
    if (platform::SameProfileName(name, CTaskStore::kSettingSection))
        return TASK_NAME_RESERVED;
    if (TaskNameCharacters(name) > kMaxTaskNameCharacters)
        return TASK_NAME_TOO_LONG;
    return TASK_NAME_OK;
}

int CheckNewTaskName(const std::string& name, const std::list<BackupTaskInfo>& tasks)
{
    int rc = CheckTaskName(name);
    if (rc != TASK_NAME_OK)
        return rc;
    for (const BackupTaskInfo& t : tasks)
        if (platform::SameProfileName(t.taskName, name))
            return TASK_NAME_TAKEN;
    return TASK_NAME_OK;
}

std::string TaskNameMessage(int code)
{
    switch (code) {
    case TASK_NAME_EMPTY: return "Please input the Task name!!";
    case TASK_NAME_BAD_CHARACTER:
        return "The Task name can't contain \"[\", \"]\" or \":\", nor begin or end with a blank!!";
    case TASK_NAME_RESERVED: return "This name is reserved, please choose another Task name!!";
    case TASK_NAME_TAKEN: return "The Task name already exists, please choose another one!!";
    case TASK_NAME_TOO_LONG:
        return "The Task name must be at most " + std::to_string(kMaxTaskNameCharacters) + " characters long!!";
    default: return "";
    }
}

CTaskStore::CTaskStore() : m_file(PathBeside(GetNasContext()->IniPath())) {}

CTaskStore::CTaskStore(std::string file) : m_file(std::move(file)) {}

std::string CTaskStore::PathBeside(const std::string& iniPath)
{
    // Only the file name changes: a folder whose name holds "quom.ini" stays.
    size_t slash = iniPath.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : iniPath.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? iniPath : iniPath.substr(slash + 1);
    const std::string from = "quom.ini";
    bool replaced = false;
    for (size_t at = name.find(from); at != std::string::npos; at = name.find(from, at)) {
        name.replace(at, from.size(), kFileName);
        at += std::strlen(kFileName);
        replaced = true;
    }
    if (!replaced)
        name = kFileName;
    return folder + name;
}

void CTaskStore::CreateTaskStore() const
{
    struct stat st {};
    if (::stat(m_file.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
            ::chmod(m_file.c_str(), st.st_mode & 0700);
        return;
    }
    int fd = ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ::close(fd);
    platform::WritePrivateProfileString(kSettingSection, "Total_task_number", "0", m_file);
    platform::WritePrivateProfileString(kSettingSection, "Total_task_name", "", m_file);
}

bool CTaskStore::WriteTaskValue(const std::string& section, const std::string& key, const std::string& value) const
{
    return platform::WritePrivateProfileString(section.c_str(), key.c_str(), value == kClear ? nullptr : value.c_str(),
                                               m_file);
}

bool CTaskStore::WriteValue(const std::string& section, const std::string& key, const std::string& value) const
{
    return platform::WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), m_file);
}

std::string CTaskStore::ReadTaskValue(const std::string& section, const std::string& key) const
{
    return platform::GetPrivateProfileString(section.c_str(), key.c_str(), kReadDefault, m_file);
}

std::list<BackupTaskInfo> CTaskStore::LoadTasks(bool measure) const
{
    // One reading of the file for the whole load.
    const platform::ProfileSnapshot file(m_file);
    std::list<BackupTaskInfo> tasks;
    for (const std::string& name : SplitNameList(file.Get(kSettingSection, "Total_task_name", kReadDefault))) {
        // A name whose section is gone (a delete cut short by an older
        // program) is no task: it is dropped, and its name is free again.
        if (file.HasSection(name))
            tasks.push_back(LoadTask(file, name, measure));
    }
    return tasks;
}

BackupTaskInfo CTaskStore::LoadTask(const std::string& name, bool measure) const
{
    return LoadTask(platform::ProfileSnapshot(m_file), name, measure);
}

BackupTaskInfo CTaskStore::LoadTask(const platform::ProfileSnapshot& file, const std::string& name, bool measure)
{
    auto Read = [&file, &name](const std::string& key) { return file.Get(name, key, kReadDefault); };
    BackupTaskInfo task;
    task.taskName = name;
    task.nasFolderName = Read("NAS_Folder_name");
    task.nasFolderDisk = Read("NAS_Folder_disk");
    task.nasFolderType = Read("NAS_Folder_type");
    task.nasFolderStatus = Read("NAS_Folder_status");
    task.nasFolderUser = Read("NAS_Folder_user");
    task.nasIp = Read("NAS_IP");
    task.nasMac = Read("NAS_MAC");
    task.nasCommunity = Read("NAS_Community");
    task.nasUser = Read("NAS_User");
    task.lastBackTime = Read("Last_Back_Time");
    task.nasFolderSet = 1;

    uint64_t total = 0;
    for (const std::string& key : SplitNameList(Read("Total_local_Folder_name"))) {
        BackupFolderInfo folder;
        LoadTaskFolder(file, folder, name, key);
        if (measure)
            total += GetFolderSize(folder.path);
        task.folders.push_back(folder);
    }
    task.totalBytes = total;
    if (measure) {
        task.taskBackSize = FormatFileSize(static_cast<int64_t>(total));
    } else {
        task.taskBackSize = Read("Task_Back_Size");
        if (task.taskBackSize == kReadDefault)
            task.taskBackSize.clear();
    }

    std::string schedules = Read("Total_schedule_name");
    if (!schedules.empty() && schedules != kReadDefault) {
        for (const std::string& key : SplitNameList(schedules)) {
            BackupScheduleInfo schedule;
            LoadTaskSchedule(file, schedule, name, key);
            task.schedules.push_back(schedule);
        }
    }
    return task;
}

void CTaskStore::LoadTaskFolder(const platform::ProfileSnapshot& file, BackupFolderInfo& folder,
                                const std::string& section, const std::string& key)
{
    folder.folderName = file.Get(section, key + "_Folder_name", kReadDefault);
    folder.sizeText = file.Get(section, key + "_Folder_size", kReadDefault);
    folder.path = file.Get(section, key + "_Folder_path", kReadDefault);
}

void CTaskStore::LoadTaskSchedule(const platform::ProfileSnapshot& file, BackupScheduleInfo& schedule,
                                  const std::string& section, const std::string& key)
{
    schedule.key = key;
    schedule.setType = file.Get(section, key + "_set_type", kReadDefault);
    schedule.setDate = file.Get(section, key + "_set_date", kReadDefault);
    // Each part a whole decimal number in its range; one that is not leaves
    // the run unreadable, rather than a time made of whatever it held.
    bool readable = true;
    auto part = [&](const char* suffix, int low, int high) {
        const std::string text = file.Get(section, key + suffix, kReadDefault);
        int value = 0;
        const char* end = text.data() + text.size();
        const auto [at, error] = std::from_chars(text.data(), end, value);
        if (error != std::errc() || at != end || value < low || value > high) {
            readable = false;
            return low;
        }
        return value;
    };
    std::tm t{};
    t.tm_year = part("_next_set_year", kFirstRunYear, kLastRunYear) - 1900;
    t.tm_mon = part("_next_set_month", 1, 12) - 1;
    t.tm_mday = part("_next_set_day", 1, 31);
    t.tm_hour = part("_next_set_hour", 0, 23);
    t.tm_min = part("_next_set_minute", 0, 59);
    t.tm_sec = part("_next_set_second", 0, 60);
    if (readable)
        schedule::SetRun(schedule, t);
    else
        schedule.nextRun = schedule::kUnreadableRun;
}

bool CTaskStore::HasTask(const std::string& taskName) const
{
    for (const std::string& name : SplitNameList(ReadTaskValue(kSettingSection, "Total_task_name")))
        if (name == taskName)
            return true;
    return false;
}

namespace {

std::vector<std::string> SortedFolderPaths(const BackupTaskInfo& task)
{
    std::vector<std::string> paths;
    for (const BackupFolderInfo& folder : task.folders)
        paths.push_back(folder.path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

bool SameFolders(const std::list<BackupFolderInfo>& a, const std::list<BackupFolderInfo>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const BackupFolderInfo& x, const BackupFolderInfo& y) {
        return x.folderName == y.folderName && x.modifyDate == y.modifyDate && x.sizeText == y.sizeText &&
               x.path == y.path;
    });
}

bool SameSchedule(const BackupScheduleInfo& x, const BackupScheduleInfo& y)
{
    return x.key == y.key && x.setType == y.setType && x.setDate == y.setDate && x.nextRun == y.nextRun &&
           x.timeOfDay == y.timeOfDay;
}

bool SameSchedules(const std::list<BackupScheduleInfo>& a, const std::list<BackupScheduleInfo>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameSchedule);
}

// Whether a folder's values can all be stored (a line break cannot).
bool Storable(const BackupFolderInfo& f)
{
    for (const std::string* v : {&f.folderName, &f.modifyDate, &f.sizeText, &f.path})
        if (v->find_first_of("\r\n") != std::string::npos)
            return false;
    return true;
}

// The task names the file lists (none when it has no list).
std::list<std::string> ListedNames(const platform::ProfileSnapshot& file)
{
    return SplitNameList(file.Get(CTaskStore::kSettingSection, "Total_task_name", ""));
}

} // namespace

bool SameBackupTarget(const BackupTaskInfo& before, const BackupTaskInfo& after)
{
    const bool sameDevice =
        before.nasMac.empty() || after.nasMac.empty() || ::strcasecmp(before.nasMac.c_str(), after.nasMac.c_str()) == 0;
    return sameDevice && before.nasFolderName == after.nasFolderName && before.nasFolderDisk == after.nasFolderDisk &&
           SortedFolderPaths(before) == SortedFolderPaths(after);
}

bool CTaskStore::WriteTask(platform::ProfileEdit& edit, const BackupTaskInfo& before, const BackupTaskInfo& after,
                           bool whole)
{
    const std::string& section = after.taskName;
    if (section.empty() || section.find_first_of("]\r\n") != std::string::npos)
        return false; // no section can hold it: a listed name would load as a ghost task
    const platform::ProfileSnapshot& stored = edit.Stored();
    bool ok = true;
    // A value is set when it changed (or with whole, or was == nullptr).
    auto Put = [&](const std::string& key, const std::string& now, const std::string* was) {
        if (whole || was == nullptr || *was != now)
            ok = edit.Set(section.c_str(), key.c_str(), now.c_str()) && ok;
    };
    // The keys a stored list names that the new one does not go.
    auto DropUnlisted = [&](const char* list, const std::string& now, const auto& suffixes) {
        const std::string was = stored.Get(section, list, kReadDefault);
        if (was == kReadDefault)
            return;
        const std::list<std::string> kept = SplitNameList(now);
        for (const std::string& key : SplitNameList(was))
            if (std::find(kept.begin(), kept.end(), key) == kept.end())
                for (const char* suffix : suffixes)
                    edit.Set(section.c_str(), (key + suffix).c_str(), nullptr);
    };

    if (whole || !SameFolders(before.folders, after.folders)) {
        std::string keys;
        size_t count = 0;
        for (const BackupFolderInfo& f : after.folders) {
            // A key whose folder is not in the file would load as a folder
            // of default texts.
            if (!Storable(f)) {
                ok = false;
                continue;
            }
            const auto was = std::find_if(before.folders.begin(), before.folders.end(),
                                          [&f](const BackupFolderInfo& b) { return b.path == f.path; });
            const bool fresh = was == before.folders.end();
            const std::string key = MakeMD5Key(f.path);
            Put(key + "_Folder_name", f.folderName, fresh ? nullptr : &was->folderName);
            Put(key + "_Folder_ModifyDate", f.modifyDate, fresh ? nullptr : &was->modifyDate);
            Put(key + "_Folder_size", f.sizeText, fresh ? nullptr : &was->sizeText);
            Put(key + "_Folder_path", f.path, fresh ? nullptr : &was->path);
            keys += key + ":";
            ++count;
        }
        const std::string number = Decimal(static_cast<long long>(count));
        const std::string storedNumber = stored.Get(section, "Total_local_Folder_number", kReadDefault);
        const std::string storedKeys = stored.Get(section, "Total_local_Folder_name", kReadDefault);
        Put("Total_local_Folder_number", number, &storedNumber);
        Put("Total_local_Folder_name", keys, &storedKeys);
        DropUnlisted("Total_local_Folder_name", keys, kFolderSuffixes);
    }
    Put("NAS_Folder_name", after.nasFolderName, &before.nasFolderName);
    Put("NAS_Folder_disk", after.nasFolderDisk, &before.nasFolderDisk);
    Put("NAS_Folder_type", after.nasFolderType, &before.nasFolderType);
    Put("NAS_Folder_status", after.nasFolderStatus, &before.nasFolderStatus);
    Put("NAS_Folder_user", after.nasFolderUser, &before.nasFolderUser);
    Put("NAS_IP", after.nasIp, &before.nasIp);
    Put("NAS_MAC", after.nasMac, &before.nasMac);
    Put("NAS_Community", after.nasCommunity, &before.nasCommunity);
    Put("NAS_User", after.nasUser, &before.nasUser);
    Put("Last_Back_Time", after.lastBackTime, &before.lastBackTime);
    Put("Task_Back_Size", after.taskBackSize, &before.taskBackSize);
    if (whole || !SameSchedules(before.schedules, after.schedules)) {
        std::string keys;
        for (const BackupScheduleInfo& s : after.schedules) {
            keys += s.key + ":";
            const bool same = std::any_of(before.schedules.begin(), before.schedules.end(),
                                          [&s](const BackupScheduleInfo& b) { return SameSchedule(b, s); });
            if (same && !whole)
                continue;
            const std::tm t = schedule::RunFields(s);
            const std::string values[8] = {
                s.setType,          s.setDate,          Decimal(t.tm_year + 1900), Decimal(t.tm_mon + 1),
                Decimal(t.tm_mday), Decimal(t.tm_hour), Decimal(t.tm_min),         Decimal(t.tm_sec)};
            for (size_t i = 0; i < 8; ++i)
                Put(s.key + kScheduleSuffixes[i], values[i], nullptr);
        }
        const std::string storedKeys = stored.Get(section, "Total_schedule_name", kReadDefault);
        Put("Total_schedule_name", keys, &storedKeys);
        DropUnlisted("Total_schedule_name", keys, kScheduleSuffixes);
    }
    return ok;
}

bool CTaskStore::WriteTaskList(platform::ProfileEdit& edit, const std::list<std::string>& names)
{
    std::string list;
    for (const std::string& name : names)
        list += name + ":";
    bool ok = edit.Set(kSettingSection, "Total_task_number", Decimal(static_cast<long long>(names.size())).c_str());
    return edit.Set(kSettingSection, "Total_task_name", list.c_str()) && ok;
}

StoreResult CTaskStore::ChangeTask(const std::string& name, const std::function<bool(BackupTaskInfo&)>& change,
                                   BackupTaskInfo* stored) const
{
    platform::ProfileEdit edit(m_file);
    if (!edit.Ok())
        return StoreResult::Failed;
    const std::list<std::string> names = ListedNames(edit.Stored());
    if (std::find(names.begin(), names.end(), name) == names.end() || !edit.Stored().HasSection(name))
        return StoreResult::Gone;
    const BackupTaskInfo before = LoadTask(edit.Stored(), name, false);
    BackupTaskInfo after = before;
    if (!change(after))
        return StoreResult::Gone;
    after.taskName = name;
    if (!WriteTask(edit, before, after, false) || !edit.Commit())
        return StoreResult::Failed;
    if (stored)
        *stored = after;
    return StoreResult::Stored;
}

StoreResult CTaskStore::AddTask(const BackupTaskInfo& task, BackupTaskInfo* stored) const
{
    platform::ProfileEdit edit(m_file);
    if (!edit.Ok())
        return StoreResult::Failed;
    if (CheckTaskName(task.taskName) != TASK_NAME_OK)
        return StoreResult::Gone;
    std::list<std::string> names;
    for (const std::string& name : ListedNames(edit.Stored())) {
        if (!platform::SameProfileName(name, task.taskName))
            names.push_back(name);
        else if (edit.Stored().HasSection(name))
            return StoreResult::Gone; // the name is taken
        // else a listed name without its section, no task: it goes.
    }
    // A section that no list names (a delete cut short) is taken over whole.
    edit.Set(task.taskName.c_str(), nullptr, nullptr);
    names.push_back(task.taskName);
    if (!WriteTask(edit, BackupTaskInfo{}, task, true) || !WriteTaskList(edit, names) || !edit.Commit())
        return StoreResult::Failed;
    if (stored)
        *stored = task;
    return StoreResult::Stored;
}

StoreResult CTaskStore::EditTask(const BackupTaskInfo& opened, const BackupTaskInfo& edited,
                                 BackupTaskInfo* stored) const
{
    return ChangeTask(
        opened.taskName,
        [&](BackupTaskInfo& t) {
            const BackupTaskInfo was = t;
            auto Take = [](std::string& field, const std::string& open, const std::string& now) {
                if (open != now)
                    field = now;
            };
            Take(t.nasUser, opened.nasUser, edited.nasUser);
            Take(t.nasCommunity, opened.nasCommunity, edited.nasCommunity);
            Take(t.nasIp, opened.nasIp, edited.nasIp);
            Take(t.nasMac, opened.nasMac, edited.nasMac);
            Take(t.nasFolderName, opened.nasFolderName, edited.nasFolderName);
            Take(t.nasFolderDisk, opened.nasFolderDisk, edited.nasFolderDisk);
            Take(t.nasFolderType, opened.nasFolderType, edited.nasFolderType);
            Take(t.nasFolderStatus, opened.nasFolderStatus, edited.nasFolderStatus);
            Take(t.nasFolderUser, opened.nasFolderUser, edited.nasFolderUser);
            Take(t.taskBackSize, opened.taskBackSize, edited.taskBackSize);
            Take(t.lastBackTime, opened.lastBackTime, edited.lastBackTime);
            if (!SameFolders(opened.folders, edited.folders))
                t.folders = edited.folders;
            if (!SameSchedules(opened.schedules, edited.schedules))
                t.schedules = edited.schedules;
            // The backup on the device is still the task's while its folders
            // and its device folder stay: a run that ended meanwhile counts too.
            if (!SameBackupTarget(was, t))
                t.lastBackTime.clear();
            return true;
        },
        stored);
}

StoreResult CTaskStore::DeleteTask(const std::string& name) const
{
    platform::ProfileEdit edit(m_file);
    if (!edit.Ok())
        return StoreResult::Failed;
    std::list<std::string> names = ListedNames(edit.Stored());
    names.remove(name);
    if (!WriteTaskList(edit, names) || !edit.Set(name.c_str(), nullptr, nullptr) || !edit.Commit())
        return StoreResult::Failed;
    return StoreResult::Stored;
}

StoreResult CTaskStore::SetSchedules(const std::string& name, const std::list<BackupScheduleInfo>& schedules,
                                     BackupTaskInfo* stored) const
{
    return ChangeTask(
        name,
        [&schedules](BackupTaskInfo& t) {
            t.schedules = schedules;
            return true;
        },
        stored);
}

StoreResult CTaskStore::RecordBackup(const BackupTaskInfo& ran, const std::string& lastBackTime) const
{
    return ChangeTask(ran.taskName, [&](BackupTaskInfo& t) {
        // The files on the device are the task's while it backs up the same
        // folders into the same device folder, whatever its schedule became.
        if (!SameBackupTarget(ran, t))
            return false;
        t.lastBackTime = lastBackTime;
        return true;
    });
}

StoreResult CTaskStore::MoveSchedule(const std::string& name, const std::string& fromKey,
                                     const BackupScheduleInfo& moved) const
{
    return ChangeTask(name, [&](BackupTaskInfo& t) {
        for (BackupScheduleInfo& s : t.schedules) {
            if (s.key == fromKey) {
                s = moved;
                s.storedKey.clear();
                return true;
            }
        }
        // Stored already, or gone.
        return std::any_of(t.schedules.begin(), t.schedules.end(),
                           [&moved](const BackupScheduleInfo& s) { return s.key == moved.key; });
    });
}

StoreResult CTaskStore::FinishSchedule(const std::string& name, const std::string& key) const
{
    return ChangeTask(name, [&key](BackupTaskInfo& t) {
        for (BackupScheduleInfo& s : t.schedules) {
            if (s.key == key) {
                s.setDate = "finish";
                return true;
            }
        }
        return false;
    });
}

StoreResult CTaskStore::SetAddress(const std::string& name, const std::string& address) const
{
    return ChangeTask(name, [&address](BackupTaskInfo& t) {
        t.nasIp = address;
        return true;
    });
}

bool CTaskStore::SaveTasks(const std::list<BackupTaskInfo>& tasks) const
{
    // One replace for the whole list; a value the file holds already is
    // left alone, so a save that changes nothing writes nothing.
    platform::ProfileEdit edit(m_file);
    if (!edit.Ok())
        return false;
    bool ok = true;
    std::list<std::string> names;
    for (const BackupTaskInfo& task : tasks) {
        const bool known = edit.Stored().HasSection(task.taskName);
        const BackupTaskInfo before = known ? LoadTask(edit.Stored(), task.taskName, false) : BackupTaskInfo{};
        if (!WriteTask(edit, before, task, !known)) {
            ok = false;
            if (task.taskName.empty() || task.taskName.find_first_of("]\r\n") != std::string::npos)
                continue;
        }
        names.push_back(task.taskName);
    }
    ok = WriteTaskList(edit, names) && ok;
    return edit.Commit() && ok;
}
