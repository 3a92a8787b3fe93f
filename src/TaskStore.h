#pragma once
// The task store: every backup task of every user of the computer, with its
// local folders and its schedule, in "Nas_BackUp_Task.ini" beside the login
// memory "quom.ini". Read and written through the profile functions only.
// The store is the file's one owner: the program's changes go through the
// change functions of CTaskStore, each one replace of the file.
//
// Layout: section "INI_Nas_BackUp_Task_Setting" holds "Total_task_number" and
// "Total_task_name" (names each followed by ":"); each task has a section of
// its own named after it. Folder keys are MakeMD5Key(path), schedule keys
// MakeMD5Key of the schedule's text (Schedule.h).
#include <cstddef>
#include <functional>
#include <list>
#include <string>

#include "BackupTask.h"
#include "Md5Key.h"

namespace platform {
class ProfileEdit;
class ProfileSnapshot;
} // namespace platform

// Splits a ":"-joined list; empty items are skipped.
std::list<std::string> SplitNameList(const std::string& list);

// The longest task name, in characters (a UTF-8 sequence counts as one): the
// name is part of the file names of every run's results.
constexpr size_t kMaxTaskNameCharacters = 20;
// Characters of a name as the user counts them.
size_t TaskNameCharacters(const std::string& name);

// Whether a task name may be stored: not empty, at most
// kMaxTaskNameCharacters, no "[" or "]" (they would end the section name),
// no line break, no surrounding blanks (the profile functions drop them),
// not the store's own section name. Returns 0 when it may, else one of the
// codes below.
enum TaskNameCheck : int {
    TASK_NAME_OK = 0,
    TASK_NAME_EMPTY = -1,
    TASK_NAME_BAD_CHARACTER = -2,
    TASK_NAME_RESERVED = -3,
    TASK_NAME_TAKEN = -4,
    TASK_NAME_TOO_LONG = -5,
};
int CheckTaskName(const std::string& name);
// CheckTaskName, then: a task of that name already exists, regardless of case
// (section names are matched without regard to case).
int CheckNewTaskName(const std::string& name, const std::list<BackupTaskInfo>& tasks);
// The message for a CheckTaskName code ("" for TASK_NAME_OK).
std::string TaskNameMessage(int code);

// True when a task backs up the same folders into the same device folder as
// another form of it, so that the backup on the device is still its own. A
// MAC is compared only when both have one (its letters either case).
bool SameBackupTarget(const BackupTaskInfo& before, const BackupTaskInfo& after);

// What a change of the store did.
enum class StoreResult {
    Stored, // the file holds the change (it may have held it already)
    Gone,   // the task, or what the change is made on, is not in the file as the change needs: nothing written
    Failed, // the file could not be read or written, or cannot hold a value: nothing written
};

class CTaskStore {
public:
    static constexpr const char* kSettingSection = "INI_Nas_BackUp_Task_Setting";
    static constexpr const char* kFileName = "Nas_BackUp_Task.ini";
    // Every read defaults to this text.
    static constexpr const char* kReadDefault = "GetPrivateProfileString fail!!";
    // Given to WriteTaskValue, deletes the key.
    static constexpr const char* kClear = "CLR";

    // The store beside the context's login memory.
    CTaskStore();
    // The store in that file (tests, tools).
    explicit CTaskStore(std::string file);

    const std::string& File() const { return m_file; }
    // The store's path for a login memory path: its file name replaced.
    static std::string PathBeside(const std::string& iniPath);

    // Creates the file with an empty task list when it is missing. The file
    // holds device communities: it is made private to the user, and one
    // that others may read is made so.
    void CreateTaskStore() const;
    // Every task of the store, in store order, from one reading of the file;
    // a listed name without a section is left out. With measure, a task's
    // size is that of its folders on disk now (a walk of each); without, it
    // is the size text stored with the task, and totalBytes is 0.
    std::list<BackupTaskInfo> LoadTasks(bool measure = true) const;
    BackupTaskInfo LoadTask(const std::string& name, bool measure = true) const;
    // The parts of a load, on one reading of the file. A schedule whose next
    // run has a part that is not a number in its range (a year outside
    // kFirstRunYear..kLastRunYear, a month outside 1-12, ...) loads with
    // next run schedule::kUnreadableRun.
    static BackupTaskInfo LoadTask(const platform::ProfileSnapshot& file, const std::string& name, bool measure);
    static void LoadTaskFolder(const platform::ProfileSnapshot& file, BackupFolderInfo& folder,
                               const std::string& section, const std::string& key);
    static void LoadTaskSchedule(const platform::ProfileSnapshot& file, BackupScheduleInfo& schedule,
                                 const std::string& section, const std::string& key);
    static constexpr int kFirstRunYear = 1970;
    static constexpr int kLastRunYear = 9999;

    // The changes of the program. Each is made under the file's lock on the
    // task as the file holds it at that moment, touches only the values it
    // owns, and reaches the file as one replace, or not at all. stored, when
    // given, gets the task as the file then holds it (its size as stored).
    //
    // A new task, its name not taken (regardless of case) and one that a
    // section can hold (else Gone).
    StoreResult AddTask(const BackupTaskInfo& task, BackupTaskInfo* stored = nullptr) const;
    // The values in which edited differs from opened (the task as the edit
    // began) are set in the stored task; its last backup time stays only
    // while its folders and device folder are the same as before.
    StoreResult EditTask(const BackupTaskInfo& opened, const BackupTaskInfo& edited,
                         BackupTaskInfo* stored = nullptr) const;
    StoreResult DeleteTask(const std::string& name) const;
    // The task's schedules replaced (empty: removed).
    StoreResult SetSchedules(const std::string& name, const std::list<BackupScheduleInfo>& schedules,
                             BackupTaskInfo* stored = nullptr) const;
    // A backup's end: the time stored while the task has the same device
    // folder and local folders as the task that ran (Gone otherwise).
    StoreResult RecordBackup(const BackupTaskInfo& ran, const std::string& lastBackTime) const;
    // The schedule stored under fromKey moved on (its next run, and so its
    // key, changed); Gone when the task holds no schedule under fromKey nor
    // the moved one.
    StoreResult MoveSchedule(const std::string& name, const std::string& fromKey,
                             const BackupScheduleInfo& moved) const;
    // The one-time schedule under key stored as "finish".
    StoreResult FinishSchedule(const std::string& name, const std::string& key) const;
    // The task's device address.
    StoreResult SetAddress(const std::string& name, const std::string& address) const;
    // Any change on the task as stored: change edits it and returns false
    // to leave the file as it is (Gone). Gone when the file has no such task.
    StoreResult ChangeTask(const std::string& name, const std::function<bool(BackupTaskInfo&)>& change,
                           BackupTaskInfo* stored = nullptr) const;

    // A whole list of tasks (tools, tests): every task's changed values and
    // both list keys, in one replace; the keys of folders and schedules that
    // a task's stored lists named and its new lists do not go. False when a
    // value could not be written (the file, or a value the file cannot hold:
    // a folder whose values cannot be stored is left out of its task's list,
    // a name no section can hold out of the task list).
    bool SaveTasks(const std::list<BackupTaskInfo>& tasks) const;

    // Single keys (tools, tests; the program's changes go through the
    // functions above). One key; value "CLR" removes it. Only the schedule keys take "CLR":
    // every other value is written with WriteValue. False when the write
    // failed.
    bool WriteTaskValue(const std::string& section, const std::string& key, const std::string& value) const;
    // One key, written as it is ("CLR" included).
    bool WriteValue(const std::string& section, const std::string& key, const std::string& value) const;
    // One key, or the default text when it is missing.
    std::string ReadTaskValue(const std::string& section, const std::string& key) const;

    // Whether the task list names the task.
    bool HasTask(const std::string& taskName) const;

private:
    // Writes to the edit the values in which after differs from before
    // (every value with whole). A folder whose values the file cannot hold
    // is left out of the list. False when a value could not be set.
    static bool WriteTask(platform::ProfileEdit& edit, const BackupTaskInfo& before, const BackupTaskInfo& after,
                          bool whole);
    static bool WriteTaskList(platform::ProfileEdit& edit, const std::list<std::string>& names);
    std::string m_file;
};
