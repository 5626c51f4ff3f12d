/*
 * Reads figures about sockets, descriptors and threads from the operating system. listenBacklog()
 * sends one netlink request for the listening sockets and searches the replies for the port, while
 * the two counters list folders of the test process itself in /proc.
 */
#include "support/serverprobes.h"
#include "support/programenvironment.h"

#include <QDir>
#include <QHostAddress>
#include <QTcpServer>

#if defined(Q_OS_LINUX)
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

int listenBacklog(quint16 port)
{
#if defined(Q_OS_LINUX)
    // getsockopt() cannot read a backlog; the socket diagnostics that `ss`
    // uses report it as the send queue of a listening socket.
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return -1;

    // Netlink expects the request right behind its header, so both go out as one block; fields not
    // set below stay zero.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message = {};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    // The states are a bit mask. Connections accepted from a listening socket share its port, and
    // their send queue holds a byte count instead of a limit, so they must stay out.
    message.request.idiag_states = 1u << TCP_LISTEN;

    sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof(message), 0, reinterpret_cast<sockaddr *>(&kernel),
                 sizeof(kernel)) < 0) {
        ::close(fd);
        return -1;
    }

    int backlog = -1;
    bool done = false;
    // The buffer is read through nlmsghdr pointers and needs their alignment.
    alignas(nlmsghdr) char buffer[32768];
    // A dump may come in several datagrams, each with several messages, so reading goes on after a
    // match until the kernel marks the end or reports an error.
    while (!done) {
        const ssize_t received = ::recv(fd, buffer, sizeof(buffer), 0);
        if (received <= 0)
            break;
        int left = int(received);
        for (auto *header = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            const auto *diag = static_cast<const inet_diag_msg *>(NLMSG_DATA(header));
            // The port arrives in network byte order. If no socket matches, the result stays -1.
            if (ntohs(diag->id.idiag_sport) == port)
                backlog = int(diag->idiag_wqueue);
        }
    }
    ::close(fd);
    return backlog;
#else
    Q_UNUSED(port);
    return -1;
#endif
}

int openDescriptorCount()
{
    return procEntryCount(QStringLiteral("/proc/self/fd"));
}

int processThreadCount()
{
    return procEntryCount(QStringLiteral("/proc/self/task"));
}
