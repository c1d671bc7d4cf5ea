// A stranger on the server's port: listens on the addresses given, answers
// every client as a PostgreSQL server that wants a cleartext password
// would, and appends every byte it receives to a file. Started by a test
// as an unprivileged user; it ends by itself after the seconds given.
//
// usage: recording_listener PORT FILE SECONDS ADDRESS...
// Prints "listening" once every address is bound (an IPv6 one that this
// machine does not have is left out).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kNoSuchAddress = -2;

int listenOn(const char* address, int port) {
    sockaddr_storage storage{};
    socklen_t size = 0;
    int family = std::strchr(address, ':') != nullptr ? AF_INET6 : AF_INET;
    if (family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET, address, &in->sin_addr) != 1) return -1;
        size = sizeof *in;
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET6, address, &in6->sin6_addr) != 1) return -1;
        size = sizeof *in6;
    }
    int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 && family == AF_INET6) return kNoSuchAddress;
    int one = 1;
    // Its closed connections must not keep the port from the server that
    // the test starts there next.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0) {
        // A machine without IPv6 has no ::1 to listen on.
        const bool missing = errno == EADDRNOTAVAIL || errno == EAFNOSUPPORT;
        std::perror(address);
        close(fd);
        return missing ? kNoSuchAddress : -1;
    }
    if (listen(fd, 16) != 0) {
        std::perror(address);
        return -1;
    }
    return fd;
}

// Reads what comes within five seconds; false once the client has closed.
// A client on a busy machine may take seconds between its packets.
bool readSome(int fd, std::string& received) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, 5000) <= 0) return false;
    char buffer[4096];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(got));
    return true;
}

uint32_t bigEndianAt(const std::string& bytes, std::size_t at) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// One client: refuses TLS and GSS, then asks for the password in clear.
void serve(int client, const char* file) {
    std::string received;
    std::size_t at = 0;  // where the packet not yet answered begins
    for (int round = 0; round < 10 && readSome(client, received); ++round) {
        while (received.size() >= at + 8) {
            const uint32_t length = bigEndianAt(received, at);
            const uint32_t code = bigEndianAt(received, at + 4);
            if (length != 8 || (code != 80877103 && code != 80877104)) break;
            if (write(client, "N", 1) != 1) break;  // to TLS and to GSS: no
            at += 8;
        }
        if (received.size() >= at + 8 && received.size() >= at + bigEndianAt(received, at)) {
            const unsigned char ask[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};
            if (write(client, ask, sizeof ask) != sizeof ask) break;
            // The answer: one message, its type byte and its length first.
            const std::size_t answer = received.size();
            while (round++ < 10 &&
                   !(received.size() >= answer + 5 &&
                     received.size() >= answer + 1 + bigEndianAt(received, answer + 1)) &&
                   readSome(client, received)) {
            }
            break;
        }
    }
    // Recorded before the connection is closed: a client that sees the end
    // of its connection finds what it sent in the file.
    if (std::FILE* out = std::fopen(file, "ab")) {
        std::fwrite(received.data(), 1, received.size(), out);
        std::fputs("\n--- connection ended\n", out);
        std::fclose(out);
    }
    close(client);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fputs("usage: recording_listener PORT FILE SECONDS ADDRESS...\n", stderr);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const char* file = argv[2];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
    std::vector<pollfd> listeners;
    for (int i = 4; i < argc; ++i) {
        int fd = listenOn(argv[i], port);
        if (fd == kNoSuchAddress) continue;
        if (fd < 0) return 1;
        listeners.push_back({fd, POLLIN, 0});
    }
    if (listeners.empty()) return 1;
    std::puts("listening");
    std::fflush(stdout);
    while (std::chrono::steady_clock::now() < end) {
        if (poll(listeners.data(), listeners.size(), 200) <= 0) continue;
        for (pollfd& listener : listeners) {
            if ((listener.revents & POLLIN) == 0) continue;
            int client = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) serve(client, file);
        }
    }
    return 0;
}
