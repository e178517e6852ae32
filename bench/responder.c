/* Every game server of the list bench at once: one UDP socket on port 10003 of
 * all addresses answers each probe after a fixed hold, from the address it was
 * sent to, and records per probe when it arrived and when its reply left.
 *
 *   responder [-p PORT] [-H HOLD_MS] [-n PROBES] [-q QUIET_MS] [-o FILE]
 *
 * Prints "responder: ready rcvbuf=BYTES" once bound. Stops on SIGTERM/SIGINT,
 * after PROBES probes have been answered, or QUIET_MS after the last probe (0:
 * never), then writes FILE: a header line "# probes=.. replies=.. failed=..
 * other=.. dropped=.. rcvbuf=.. eagain=.. enobufs=.." and one line a probe, in arrival
 * order: "ADDRESS ARRIVED_NS LEFT_NS" (CLOCK_REALTIME; LEFT_NS 0 when not
 * answered). dropped= is the kernel's count of datagrams the socket had no room
 * for; eagain= and enobufs= how often a send had to be tried again. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define BATCH 256
#define BUFFER (256 << 20) /* 50,000 probes at about 830 bytes each, several times over */

typedef struct {
    uint32_t dst;          /* network order */
    struct sockaddr_in to; /* the prober */
    int64_t arrived, left;
} Probe;

static volatile sig_atomic_t stop;
static void onStop(int sig) { (void)sig; stop = 1; }

static int64_t nowNs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static Probe* probes;
static size_t count, room, answered, failed, other;
static size_t stalls[2]; /* sendmmsg said EAGAIN, ENOBUFS */
static uint32_t dropped; /* SO_RXQ_OVFL: cumulative per socket */

static void take(struct msghdr* m, size_t len, const char* data, int64_t now) {
    static const char probe[5] = {0x00, 0x01, 0x05, 0x01, 0x48};
    Probe p = {0, *(struct sockaddr_in*)m->msg_name, now, 0};
    for (struct cmsghdr* c = CMSG_FIRSTHDR(m); c; c = CMSG_NXTHDR(m, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            struct in_pktinfo info;
            memcpy(&info, CMSG_DATA(c), sizeof info);
            p.dst = info.ipi_addr.s_addr;
        } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            struct timespec ts;
            memcpy(&ts, CMSG_DATA(c), sizeof ts);
            p.arrived = (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
        } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
            memcpy(&dropped, CMSG_DATA(c), sizeof dropped);
        }
    }
    if (len != sizeof probe || (m->msg_flags & MSG_TRUNC) || memcmp(data, probe, len) != 0 ||
        (ntohl(p.dst) >> 24) != 127) {
        ++other;
        return;
    }
    if (count == room) {
        room = room ? room * 2 : 65536;
        probes = realloc(probes, room * sizeof *probes);
        if (!probes) { perror("responder: realloc"); exit(1); }
    }
    probes[count++] = p;
}

/* Reads what is queued, a bounded number of batches so due replies are not held up. */
static void readProbes(int fd) {
    static char data[BATCH][64];
    static char control[BATCH][256] __attribute__((aligned(8)));
    static struct sockaddr_in from[BATCH];
    static struct iovec iov[BATCH];
    static struct mmsghdr msgs[BATCH];
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < BATCH; ++i) {
            iov[i] = (struct iovec){data[i], sizeof data[i]};
            msgs[i].msg_hdr = (struct msghdr){&from[i], sizeof from[i], &iov[i], 1,
                                              control[i], sizeof control[i], 0};
        }
        int n = recvmmsg(fd, msgs, BATCH, MSG_DONTWAIT, NULL);
        if (n <= 0) return;
        int64_t now = nowNs();
        for (int i = 0; i < n; ++i) take(&msgs[i].msg_hdr, msgs[i].msg_len, data[i], now);
        if (n < BATCH) return;
    }
}

/* Sends every reply whose hold is over, oldest first; answers 1 when the socket is full. */
static int sendDue(int fd, int64_t hold) {
    static const char reply[4] = {0x00, 0x02, 0x05, 0x01};
    static struct iovec iov = {(void*)reply, sizeof reply};
    static char control[BATCH][CMSG_SPACE(sizeof(struct in_pktinfo))] __attribute__((aligned(8)));
    static struct mmsghdr msgs[BATCH];
    while (answered < count && probes[answered].arrived + hold <= nowNs()) {
        int64_t now = nowNs();
        int k = 0;
        for (; k < BATCH && answered + k < count && probes[answered + k].arrived + hold <= now; ++k) {
            Probe* p = &probes[answered + k];
            memset(control[k], 0, sizeof control[k]);
            msgs[k].msg_hdr = (struct msghdr){&p->to, sizeof p->to, &iov, 1, control[k],
                                              sizeof control[k], 0};
            struct cmsghdr* c = CMSG_FIRSTHDR(&msgs[k].msg_hdr);
            c->cmsg_level = IPPROTO_IP;
            c->cmsg_type = IP_PKTINFO;
            c->cmsg_len = CMSG_LEN(sizeof(struct in_pktinfo));
            struct in_pktinfo info = {0};
            info.ipi_spec_dst.s_addr = p->dst; /* answer from the probed address */
            memcpy(CMSG_DATA(c), &info, sizeof info);
        }
        int sent = sendmmsg(fd, msgs, (unsigned)k, 0);
        int64_t left = nowNs();
        if (sent < 0) {
            if (errno == EAGAIN || errno == ENOBUFS) {
                ++stalls[errno == EAGAIN ? 0 : 1];
                return 1;
            }
            perror("responder: sendmmsg");
            ++failed;
            probes[answered++].left = 0; /* this one is given up; the rest are tried again */
            continue;
        }
        for (int i = 0; i < sent; ++i) probes[answered++].left = left;
    }
    return 0;
}

int main(int argc, char** argv) {
    int port = 10003, opt;
    int64_t hold = 20000000, quiet = 0;
    size_t limit = 0;
    const char* out = NULL;
    while ((opt = getopt(argc, argv, "p:H:n:q:o:")) != -1) {
        switch (opt) {
        case 'p': port = atoi(optarg); break;
        case 'H': hold = (int64_t)(atof(optarg) * 1e6); break;
        case 'n': limit = strtoul(optarg, NULL, 10); break;
        case 'q': quiet = (int64_t)(atof(optarg) * 1e6); break;
        case 'o': out = optarg; break;
        default:
            fprintf(stderr, "usage: responder [-p PORT] [-H HOLD_MS] [-n PROBES] [-q QUIET_MS] [-o FILE]\n");
            return 2;
        }
    }
    prctl(PR_SET_TIMERSLACK, 1UL); /* holds are measured to the microsecond */
    struct sigaction sa = {0};
    sa.sa_handler = onStop; /* no SA_RESTART: poll returns at once */
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);

    int fd = socket(AF_INET, SOCK_DGRAM, 0), on = 1, size = BUFFER;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in a = {.sin_family = AF_INET, .sin_port = htons((uint16_t)port)};
    if (bind(fd, (struct sockaddr*)&a, sizeof a) != 0) {
        fprintf(stderr, "responder: cannot bind UDP port %d: %s\n", port, strerror(errno));
        return 1;
    }
    socklen_t sl = sizeof size;
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &sl);
    printf("responder: ready rcvbuf=%d\n", size);
    fflush(stdout);

    int64_t lastProbe = 0;
    int full = 0;
    while (!stop && !(limit && answered >= limit)) {
        /* INT64_MAX: until a probe comes; a full socket is tried again soon, POLLOUT or not */
        int64_t now = nowNs(), wait = INT64_MAX;
        if (answered < count) wait = full ? 100000 : probes[answered].arrived + hold - now;
        if (quiet && count) {
            if (now - lastProbe >= quiet && answered == count) break;
            if (wait > lastProbe + quiet - now) wait = lastProbe + quiet - now;
        }
        struct pollfd p = {fd, (short)(POLLIN | (full ? POLLOUT : 0)), 0};
        struct timespec ts = {0, 0}; /* a reply already due: just look */
        if (wait > 0) ts = (struct timespec){wait / 1000000000, wait % 1000000000};
        int ready = ppoll(&p, 1, wait == INT64_MAX ? NULL : &ts, NULL);
        if (ready < 0 && errno != EINTR) { perror("responder: ppoll"); break; }
        full = sendDue(fd, hold);
        if (ready > 0 && (p.revents & POLLIN)) {
            size_t before = count;
            readProbes(fd);
            if (count != before) lastProbe = nowNs();
            full = sendDue(fd, hold);
        }
    }

    FILE* f = out ? fopen(out, "w") : stdout;
    if (!f) { perror("responder: output"); return 1; }
    fprintf(f, "# probes=%zu replies=%zu failed=%zu other=%zu dropped=%u rcvbuf=%d eagain=%zu enobufs=%zu\n",
            count, answered - failed, failed, other, dropped, size, stalls[0], stalls[1]);
    char ip[INET_ADDRSTRLEN];
    for (size_t i = 0; i < count; ++i) {
        inet_ntop(AF_INET, &probes[i].dst, ip, sizeof ip);
        fprintf(f, "%s %lld %lld\n", ip, (long long)probes[i].arrived, (long long)probes[i].left);
    }
    if (f != stdout) fclose(f);
    return 0;
}
