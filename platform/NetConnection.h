#pragma once
// Connections of this PC to shared folders of devices on the network, in the
// shape the program's callers expect of the Windows networking functions:
// connect to "\\host\share" (as a user or with the default credentials),
// map it to a drive letter, list the connections, ask who a connection was
// made as, drop them; and open a folder or an address with the desktop.
//
// A connection is a mount of "smb://host/share" by the desktop's own
// mechanism (GIO/GVfs). Drive letters do not exist here: the program keeps
// its own table of letters beside itself ("drives.ini", one line per
// connection it made, "LETTER|REMOTE|USER" with "%", "|" and line breaks in
// the fields escaped as "%" and two hex digits), checked against the live
// mounts whenever it is listed.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Result codes (the Windows values, so callers can show them).
enum : int {
    NO_ERROR = 0,
    ERROR_ACCESS_DENIED = 5,
    ERROR_WRITE_FAULT = 29,
    ERROR_DISK_FULL = 112,
    ERROR_BAD_NETPATH = 53,
    ERROR_ALREADY_ASSIGNED = 85,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_NO_MORE_ITEMS = 259,
    ERROR_BAD_DEVICE = 1200,
    ERROR_CANCELLED = 1223,
    ERROR_LOGON_FAILURE = 1326,
    ERROR_NO_NETWORK = 1222,
    ERROR_NOT_CONNECTED = 2250,
    ERROR_SESSION_CREDENTIAL_CONFLICT = 1219,
    ERROR_EXTENDED_ERROR = 1208,
};

// One connection: the remote name "\\host\share" and its local name ("Z:"),
// "" for a connection without a drive letter.
struct NetResource {
    std::string localName;
    std::string remoteName;
};

// What actually mounts and unmounts; the program's is GIO's. Tests may put
// in another one (SetMountBackend).
class MountBackend {
public:
    virtual ~MountBackend() = default;
    // Mounts uri ("smb://host/share") as user (empty: the default
    // credentials, an anonymous login). NO_ERROR or an ERROR_* code.
    virtual int Mount(const std::string& uri, const std::string& user, const std::string& password) = 0;
    virtual int Unmount(const std::string& uri) = 0;
    // Whether uri is mounted now.
    virtual bool IsMounted(const std::string& uri) = 0;
    // Every "smb://" share mounted now (also those mounted by others), with
    // the user of each where the mount tells it.
    virtual std::vector<std::pair<std::string, std::string>> Mounted() = 0;
    // Where a mounted share can be read as a local path; "" when it cannot.
    virtual std::string LocalPath(const std::string& uri) = 0;
};

// The backend in force; SetMountBackend(nullptr) restores GIO's. Returns the
// previous one.
std::shared_ptr<MountBackend> SetMountBackend(std::shared_ptr<MountBackend> backend);
std::shared_ptr<MountBackend> GetMountBackend();

// The drive-letter table's file; "" restores the program folder's
// "drives.ini" (tests use a file of their own).
void SetDriveTablePath(const std::string& path);

// "\\host\share\sub" -> "smb://host/share/sub" (encoded); "" when it is not
// a UNC path.
std::string UncToSmbUrl(const std::string& unc);
// "ftp://host/path" or, with a user, "ftp://user:password@host/path"
// ("ftp://user@host/path" without a password), every part percent-encoded.
std::string MakeFtpUrl(const std::string& host, const std::string& path, const std::string& user = {},
                       const std::string& password = {});

// Connects remote ("\\host\share") as user with password (both empty: the
// default credentials). A connection to the same share as the same user is
// reused; one as another user is a conflict. localName ("Z:") also maps the
// letter.
int WNetUseConnection(const std::string& remote, const std::string& user, const std::string& password,
                      const std::string& localName = {});
// Drops the connection named by a local name ("Z:") or a remote name. With
// force the share is unmounted even when other letters use it.
// The words for a result code of the calls above; for ERROR_EXTENDED_ERROR
// what the system said of the last call on this thread that failed with it.
std::string NetErrorText(int code);

int WNetCancelConnection2(const std::string& name, bool updateProfile, bool force);
// The user a connection (by local or remote name) was made as; "" for the
// default credentials.
int WNetGetUser(const std::string& name, std::string& user);

// Enumeration of the connected disk resources.
struct NetEnum;
using NetEnumHandle = NetEnum*;
int WNetOpenEnum(NetEnumHandle* handle);
// Fills out with the next entries (at most count); NO_ERROR, or
// ERROR_NO_MORE_ITEMS when nothing is left.
int WNetEnumResource(NetEnumHandle handle, std::vector<NetResource>& out, unsigned count = 64);
int WNetCloseEnum(NetEnumHandle handle);
// All connections at once (the three calls above).
int NetConnections(std::vector<NetResource>& out);

// The drive letters ("Z:") that no connection uses, from "D:" to "Z:".
std::vector<std::string> FreeDriveLetters();

// Error codes of ShellExecute (a result above 32 is success).
enum : int {
    SE_ERR_FNF = 2,
    SE_ERR_PNF = 3,
    SE_ERR_ACCESSDENIED = 5,
    SE_ERR_NOASSOC = 31,
    SE_SUCCESS = 42,
};

// Opens file with the verb "open": a UNC path is opened where its share is
// mounted (mounting it with the default credentials when it is not), an
// address is handed to the desktop (ShellOpen). > 32 on success.
int ShellExecute(const std::string& verb, const std::string& file);
// Why the last ShellExecute of this thread failed, in words ("" when it did
// not fail).
std::string ShellExecuteFailure();

} // namespace platform
