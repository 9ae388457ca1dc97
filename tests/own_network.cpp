// Compiled into every test program: the program runs in a network namespace of its own. The
// launcher's single instance is one abstract socket per user, and abstract socket names are per
// network namespace; so the launchers that tests running side by side start (and the tests that
// claim the instance themselves) never meet one another's instance. The namespace's loopback is
// brought up for the stand-in servers on 127.0.0.1. It takes root; without it the programs share
// the machine's namespace.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {
struct OwnNetwork {
    OwnNetwork() {
        if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) return;
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        ifreq ifr{};
        std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
        if (ioctl(fd, SIOCGIFFLAGS, &ifr) == 0) {
            ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
            ioctl(fd, SIOCSIFFLAGS, &ifr);
        }
        close(fd);
    }
} own_network;
}  // namespace
