// Compiled into every test program: the program runs in a network namespace of its own. The
// launcher's single instance is one abstract socket per user, and abstract socket names are per
// network namespace; so the launchers that tests running side by side start (and the tests that
// claim the instance themselves) never meet one another's instance. The namespace's loopback is
// brought up for the stand-in servers on 127.0.0.1. It takes root; without it the programs share
// the machine's namespace.
//
// The machine's namespace stays open for the tests' own X servers (tests/own_x_server.h), which
// run there: an X server picks a free display number by the abstract socket it can bind, and
// two servers in two namespaces would both take the same number (and one of them remove the
// other's socket file). The test's programs reach a server there through its socket file.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <fcntl.h>

namespace {
int machine_network = -1;

struct OwnNetwork {
    OwnNetwork() {
        if (geteuid() != 0) return;
        const int machine = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (unshare(CLONE_NEWNET) != 0) {
            if (machine >= 0) close(machine);
            return;
        }
        machine_network = machine;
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

int machine_network_namespace() { return machine_network; }
