#include "TcpTraffic.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The process group of process `pid` (a /proc entry name), or -1.
pid_t GroupOf(const char* pid)
{
    const std::string path = std::string("/proc/") + pid + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char stat[512];
    const ssize_t n = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    stat[n] = '\0';
    // The name in parentheses may hold anything; the fields follow the last ')'.
    const char* close = std::strrchr(stat, ')');
    char state = 0;
    int parent = 0;
    int group = -1;
    if (!close || std::sscanf(close + 1, " %c %d %d", &state, &parent, &group) != 3)
        return -1;
    return group;
}

// The inodes of the sockets open in the processes of the group; false
// without /proc.
bool GroupSockets(pid_t group, std::vector<uint64_t>* inodes)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9' || GroupOf(entry->d_name) != group)
            continue;
        const std::string fds = std::string("/proc/") + entry->d_name + "/fd/";
        DIR* dir = ::opendir(fds.c_str());
        if (!dir)
            continue;
        while (const dirent* fd = ::readdir(dir)) {
            if (fd->d_name[0] == '.')
                continue;
            char target[64];
            const ssize_t n = ::readlink((fds + fd->d_name).c_str(), target, sizeof target - 1);
            unsigned long long inode = 0;
            if (n > 0 && (target[n] = '\0', std::sscanf(target, "socket:[%llu]", &inode) == 1))
                inodes->push_back(inode);
        }
        ::closedir(dir);
    }
    ::closedir(proc);
    std::sort(inodes->begin(), inodes->end());
    inodes->erase(std::unique(inodes->begin(), inodes->end()), inodes->end());
    return true;
}

// Adds the counts of the TCP sockets of `family` whose inodes are listed.
bool AddFamily(int family, const std::vector<uint64_t>& inodes, TcpTraffic* out)
{
    const int s = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (s < 0)
        return false;
    struct {
        nlmsghdr head;
        inet_diag_req_v2 request;
    } ask{};
    ask.head.nlmsg_len = sizeof ask;
    ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.head.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = static_cast<uint8_t>(family);
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = ~0u;
    ask.request.idiag_ext = 1u << (INET_DIAG_INFO - 1);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(s, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        ::close(s);
        return false;
    }
    // The counts end the kernel's TCP info; an older kernel's is shorter.
    constexpr size_t kNeeded = offsetof(tcp_info, tcpi_bytes_received) + sizeof(tcp_info::tcpi_bytes_received);
    bool ok = true;
    bool done = false;
    alignas(nlmsghdr) char buf[32768];
    while (ok && !done) {
        const ssize_t n = ::recv(s, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        int left = static_cast<int>(n);
        for (auto* head = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(head, left); head = NLMSG_NEXT(head, left)) {
            if (head->nlmsg_type == NLMSG_DONE) {
                done = true;
                break;
            }
            if (head->nlmsg_type == NLMSG_ERROR) {
                ok = false;
                break;
            }
            const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(head));
            if (!std::binary_search(inodes.begin(), inodes.end(), uint64_t{socket->idiag_inode}))
                continue;
            int length = static_cast<int>(head->nlmsg_len - NLMSG_LENGTH(sizeof *socket));
            for (auto* a = reinterpret_cast<rtattr*>(const_cast<inet_diag_msg*>(socket) + 1); RTA_OK(a, length);
                 a = RTA_NEXT(a, length)) {
                if (a->rta_type != INET_DIAG_INFO)
                    continue;
                if (RTA_PAYLOAD(a) < kNeeded) {
                    ok = false;
                    break;
                }
                tcp_info info{};
                std::memcpy(&info, RTA_DATA(a), std::min<size_t>(RTA_PAYLOAD(a), sizeof info));
                out->received += static_cast<int64_t>(info.tcpi_bytes_received);
                out->acked += static_cast<int64_t>(info.tcpi_bytes_acked);
            }
        }
    }
    ::close(s);
    return ok;
}

} // namespace

bool GroupTcpTraffic(pid_t group, TcpTraffic* out)
{
    *out = TcpTraffic{};
    std::vector<uint64_t> inodes;
    if (!GroupSockets(group, &inodes))
        return false;
    if (inodes.empty())
        return true;
    return AddFamily(AF_INET, inodes, out) && AddFamily(AF_INET6, inodes, out);
}

} // namespace platform
