#pragma once
// What the TCP connections of a process group carried, as the kernel counts
// them: the bytes that arrived from the peers and the bytes the peers
// acknowledged. Nothing the processes write to files, pipes or logs shows
// in it.
#include <cstdint>
#include <sys/types.h>

namespace platform {

struct TcpTraffic {
    int64_t received = 0; // bytes that came from the peers
    int64_t acked = 0;    // bytes the peers' systems acknowledged
};

// The sums over the TCP sockets open in the processes of process group
// `group`, in this network namespace (IPv4 and IPv6). False when the system
// does not tell: no /proc, no socket diagnostics, or a kernel without the
// byte counts.
bool GroupTcpTraffic(pid_t group, TcpTraffic* out);

} // namespace platform
