// The task store's load on arbitrary file contents (the input is the file's
// bytes). The load reads the file once; every value it gives is the one a
// read of that key on its own gives; every listed name whose section is in
// the file loads, and nothing else, in list order (the list and the sections
// taken from the bytes by a reading of their own); and a schedule's next run
// is either made of parts that are whole numbers in their ranges or marked
// unreadable.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>

#include "Schedule.h"
#include "TaskStore.h"

namespace {

std::string g_dir;

void RemoveDir() { std::filesystem::remove_all(g_dir); }

// The file every input is written to, in a folder removed at exit.
std::string FilePath()
{
    if (g_dir.empty()) {
        g_dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzz-taskstore-XXXXXX" : "/tmp/fuzz-taskstore-XXXXXX";
        if (!mkdtemp(g_dir.data()))
            std::abort();
        std::atexit(RemoveDir);
    }
    return g_dir + "/" + CTaskStore::kFileName;
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// A part of a stored time read on its own: a whole decimal number within
// [low, high].
bool InRange(const std::string& text, long low, long high, int& value)
{
    if (text.empty() || !(text.front() == '-' || (text.front() >= '0' && text.front() <= '9')))
        return false;
    char* end = nullptr;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    if (end != text.c_str() + text.size() || n < low || n > high)
        return false;
    value = static_cast<int>(n);
    return true;
}

std::string_view Trim(std::string_view s)
{
    const size_t first = s.find_first_not_of(" \t\r\n");
    return first == std::string_view::npos ? std::string_view()
                                           : s.substr(first, s.find_last_not_of(" \t\r\n") + 1 - first);
}

std::string Lower(std::string_view s)
{
    std::string lower(s);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    return lower;
}

// The names of the file's sections as they match (blanks around them
// dropped, ASCII letters folded), and the task list: the first
// "Total_task_name" of the first section of the settings' name, one pair of
// quotes taken off (the read's default when there is none).
std::set<std::string> SectionsAndList(std::string_view bytes, std::string& list)
{
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    std::set<std::string> sections;
    bool inSettings = false, found = false;
    while (!bytes.empty()) {
        const size_t end = std::min(bytes.find('\n'), bytes.size());
        const std::string_view line = Trim(bytes.substr(0, end));
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
        const size_t close = line.find(']');
        if (line.size() > 1 && line.front() == '[' && close != std::string_view::npos) {
            const std::string name = Lower(Trim(line.substr(1, close - 1)));
            inSettings = sections.insert(name).second && name == Lower(CTaskStore::kSettingSection);
            continue;
        }
        const size_t eq = line.find('=');
        if (!inSettings || found || line.empty() || line.front() == ';' || eq == std::string_view::npos ||
            Lower(Trim(line.substr(0, eq))) != "total_task_name")
            continue;
        std::string_view value = Trim(line.substr(eq + 1));
        if (value.size() > 1 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        list = value;
        found = true;
    }
    if (!found)
        list = CTaskStore::kReadDefault;
    return sections;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = FilePath();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const CTaskStore store(file);
    const std::list<BackupTaskInfo> tasks = store.LoadTasks(false);

    // The names between the list's colons whose sections are in the file
    // (a name read up to its first NUL, as a look-up takes it) load, in
    // list order, and nothing else does.
    std::string list;
    const std::set<std::string> sections =
        SectionsAndList(std::string_view(reinterpret_cast<const char*>(data), size), list);
    std::list<std::string> expected;
    for (size_t start = 0; start <= list.size();) {
        const size_t colon = std::min(list.find(':', start), list.size());
        const std::string name = list.substr(start, colon - start);
        if (!name.empty() && sections.count(Lower(Trim(std::string_view(name).substr(0, name.find('\0'))))))
            expected.push_back(name);
        start = colon + 1;
    }
    auto next = expected.begin();
    for (const BackupTaskInfo& task : tasks) {
        Check(next != expected.end() && *next == task.taskName);
        ++next;

        const std::string& name = task.taskName;
        auto Read = [&store, &name](const std::string& key) { return store.ReadTaskValue(name, key); };
        Check(task.nasFolderName == Read("NAS_Folder_name") && task.nasFolderDisk == Read("NAS_Folder_disk") &&
              task.nasFolderType == Read("NAS_Folder_type") && task.nasFolderStatus == Read("NAS_Folder_status") &&
              task.nasFolderUser == Read("NAS_Folder_user") && task.nasIp == Read("NAS_IP") &&
              task.nasMac == Read("NAS_MAC") && task.nasCommunity == Read("NAS_Community") &&
              task.nasUser == Read("NAS_User") && task.lastBackTime == Read("Last_Back_Time"));
        const std::string size = Read("Task_Back_Size");
        Check(task.taskBackSize == (size == CTaskStore::kReadDefault ? "" : size));

        const std::list<std::string> folderKeys = SplitNameList(Read("Total_local_Folder_name"));
        Check(task.folders.size() == folderKeys.size());
        auto key = folderKeys.begin();
        for (const BackupFolderInfo& folder : task.folders) {
            Check(folder.folderName == Read(*key + "_Folder_name") && folder.sizeText == Read(*key + "_Folder_size") &&
                  folder.path == Read(*key + "_Folder_path"));
            ++key;
        }

        const std::string scheduleList = Read("Total_schedule_name");
        const std::list<std::string> scheduleKeys =
            scheduleList == CTaskStore::kReadDefault ? std::list<std::string>() : SplitNameList(scheduleList);
        Check(task.schedules.size() == scheduleKeys.size());
        key = scheduleKeys.begin();
        for (const BackupScheduleInfo& s : task.schedules) {
            Check(s.key == *key && s.setType == Read(*key + "_set_type") && s.setDate == Read(*key + "_set_date"));
            std::tm t{};
            int year = 0, month = 0;
            const bool readable =
                InRange(Read(*key + "_next_set_year"), CTaskStore::kFirstRunYear, CTaskStore::kLastRunYear, year) &&
                InRange(Read(*key + "_next_set_month"), 1, 12, month) &&
                InRange(Read(*key + "_next_set_day"), 1, 31, t.tm_mday) &&
                InRange(Read(*key + "_next_set_hour"), 0, 23, t.tm_hour) &&
                InRange(Read(*key + "_next_set_minute"), 0, 59, t.tm_min) &&
                InRange(Read(*key + "_next_set_second"), 0, 60, t.tm_sec);
            Check(s.nextRun == (readable ? schedule::MakeTime(year, month, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec)
                                         : schedule::kUnreadableRun));
            ++key;
        }
    }
    Check(next == expected.end());
    return 0;
}
