// For the lost-link tests only, preloaded into the program: the kernel's
// cap on a socket's retransmission interval (TCP_RTO_MAX_MS, Linux 6.15)
// refused as a kernel without it refuses it (Debian 12's 6.1: ENOPROTOOPT),
// so that the program's path for such a kernel, the kernel's own uncapped
// backoff, runs on a newer one. Every other option goes to the kernel.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace {
constexpr int kRetransmissionCapOption = 44;
}

// The system header names the parameters with reserved identifiers.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int setsockopt(int socket, int level, int name, const void* value, socklen_t length) {
    if (level == IPPROTO_TCP && name == kRetransmissionCapOption) {
        errno = ENOPROTOOPT;
        return -1;
    }
    return static_cast<int>(syscall(SYS_setsockopt, socket, level, name, value, length));
}
