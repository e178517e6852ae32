/* The yardstick of the list bench: sends the probe to every address of FILE
 * (one a line) on port 10003 and takes the replies, nothing else.
 *
 *   prober FILE [WAIT_MS]
 *
 * Standard output: "ADDRESS PING_US" for each first reply (half the round trip,
 * from the stamp right after sendto to the kernel's receive stamp). Standard
 * error: one line "prober: sent=.. pinged=.. send_us=.. cpu_ms=.. peak_kib=..
 * rcvbuf=..". Waits until every address has answered or WAIT_MS (default 3000)
 * have passed without a reply. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>

#define MAX 1000000
#define BATCH 256
static struct sockaddr_in to[MAX];
static int64_t sentAt[MAX], ping[MAX];
static size_t n, pinged;

static int64_t nowNs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

/* Index of an address; the list is sorted by address, so a binary search. */
static long find(uint32_t a) {
    size_t lo = 0, hi = n;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        uint32_t m = ntohl(to[mid].sin_addr.s_addr);
        if (m == a) return (long)mid;
        if (m < a) lo = mid + 1; else hi = mid;
    }
    return -1;
}

static int byAddress(const void* x, const void* y) {
    uint32_t a = ntohl(((const struct sockaddr_in*)x)->sin_addr.s_addr);
    uint32_t b = ntohl(((const struct sockaddr_in*)y)->sin_addr.s_addr);
    return a < b ? -1 : a > b;
}

/* Takes every reply queued now; answers how many. */
static int drain(int fd) {
    static char data[BATCH][16], control[BATCH][64] __attribute__((aligned(8)));
    static struct sockaddr_in from[BATCH];
    static struct iovec iov[BATCH];
    static struct mmsghdr msgs[BATCH];
    int total = 0, got;
    do {
        for (int i = 0; i < BATCH; ++i) {
            iov[i] = (struct iovec){data[i], sizeof data[i]};
            msgs[i].msg_hdr = (struct msghdr){&from[i], sizeof from[i], &iov[i], 1, control[i],
                                              sizeof control[i], 0};
        }
        got = recvmmsg(fd, msgs, BATCH, MSG_DONTWAIT, NULL);
        for (int i = 0; i < got; ++i) {
            struct cmsghdr* c = CMSG_FIRSTHDR(&msgs[i].msg_hdr);
            long k = find(ntohl(from[i].sin_addr.s_addr));
            if (!c || c->cmsg_type != SCM_TIMESTAMPNS || k < 0 || ping[k] >= 0 ||
                from[i].sin_port != htons(10003))
                continue;
            struct timespec ts;
            memcpy(&ts, CMSG_DATA(c), sizeof ts);
            ping[k] = ((int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec - sentAt[k]) / 2;
            ++pinged;
        }
        total += got > 0 ? got : 0;
    } while (got == BATCH);
    return total;
}

int main(int argc, char** argv) {
    FILE* f = argc > 1 ? fopen(argv[1], "r") : NULL;
    if (!f) { fprintf(stderr, "usage: prober FILE [WAIT_MS]\n"); return 2; }
    int64_t wait = (argc > 2 ? atoi(argv[2]) : 3000) * 1000000LL;
    char line[64];
    while (n < MAX && fgets(line, sizeof line, f)) {
        line[strcspn(line, " \r\n")] = 0;
        to[n] = (struct sockaddr_in){.sin_family = AF_INET, .sin_port = htons(10003)};
        if (inet_pton(AF_INET, line, &to[n].sin_addr) == 1) ++n;
    }
    qsort(to, n, sizeof *to, byAddress);
    int fd = socket(AF_INET, SOCK_DGRAM, 0), on = 1, size = 64 << 20;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    socklen_t sl = sizeof size;
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &sl);
    static const char probe[5] = {0x00, 0x01, 0x05, 0x01, 0x48};
    int64_t first = nowNs(), last = first;
    for (size_t i = 0; i < n; ++i) {
        ping[i] = -1;
        sendto(fd, probe, sizeof probe, 0, (struct sockaddr*)&to[i], sizeof to[i]);
        sentAt[i] = last = nowNs();
        if (i % 64 == 63) drain(fd); /* replies of the first probes come while sending */
    }
    struct pollfd p = {fd, POLLIN, 0};
    while (pinged < n && poll(&p, 1, (int)(wait / 1000000)) > 0) drain(fd);
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    /* ru_maxrss keeps the high-water mark of whatever ran before the exec (the
     * bench's Python); VmHWM is this program's own. */
    long peak = ru.ru_maxrss;
    FILE* st = fopen("/proc/self/status", "r");
    while (st && fgets(line, sizeof line, st))
        if (sscanf(line, "VmHWM: %ld", &peak) == 1) break;
    if (st) fclose(st);
    char ip[INET_ADDRSTRLEN];
    for (size_t i = 0; i < n; ++i)
        if (ping[i] >= 0)
            printf("%s %lld\n", inet_ntop(AF_INET, &to[i].sin_addr, ip, sizeof ip),
                   (long long)(ping[i] / 1000));
    fprintf(stderr, "prober: sent=%zu pinged=%zu send_us=%.1f cpu_ms=%.3f peak_kib=%ld rcvbuf=%d\n",
            n, pinged, (double)(last - first) / 1e3,
            (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
                (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3,
            peak, size);
    return 0;
}
