/*
 * Tracks whether the process entered a network namespace with only loopback:
 * enterLoopbackOnlyNetwork does the unshare and interface setup and stores the outcome in problem,
 * which loopbackOnlyNetworkProblem reports.
 */
#include "loopbacknetwork.h"

#include "base/uniquefd.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <cerrno>
#include <cstring>

namespace {
// Non-empty until a successful call clears it, so a suite that never asks counts as outside the
// namespace.
QString problem = QStringLiteral("the loopback-only network was never asked for");
}

QString loopbackOnlyNetworkProblem() {
    return problem;
}

bool enterLoopbackOnlyNetwork(QString* why) {
    const bool entered = [why] {
        if (::unshare(CLONE_NEWNET) != 0) {
            *why = QStringLiteral("cannot make a network namespace (needs root): ") +
                   QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        const pylon::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        // The current flags are read first so that setting IFF_UP keeps all the others.
        if (!fd.valid() || ::ioctl(fd.get(), SIOCGIFFLAGS, &request) != 0) {
            *why = QStringLiteral("no loopback in the new network namespace");
            return false;
        }
        request.ifr_flags |= IFF_UP;
        if (::ioctl(fd.get(), SIOCSIFFLAGS, &request) != 0) {
            *why = QStringLiteral("cannot bring loopback up: ") +
                   QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // Anything else would be a way out.
        if (struct if_nameindex* names = ::if_nameindex()) {
            int count = 0;
            // The list ends with an entry whose index is 0; exactly one entry, lo, must be left.
            for (struct if_nameindex* name = names; name->if_index != 0; ++name) {
                ++count;
            }
            ::if_freenameindex(names);
            if (count != 1) {
                *why = QStringLiteral("the new network namespace has more than loopback");
                return false;
            }
        }
        return true;
    }();
    // On failure the reason written through why is kept, so why must point to a QString.
    problem = entered ? QString() : *why;
    return entered;
}
