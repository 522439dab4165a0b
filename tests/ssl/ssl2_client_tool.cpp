// Drives the SSL client library over a real socket with callbacks that
// finish before they return: the native side of the tests and benchmark
// against the SSL 2 test server.
//   ssl2_client_tool PORT SERVERNAME [CONNECTIONS] [--quiet] [--fresh] [--plain]
//                    [--handshake]
// For each connection it prints the handshake result, whether the session
// was resumed, the error text and the bytes of the answer; at the end the
// time in all and inside the library. --fresh forgets the session after
// each connection; --plain fetches the page over plain HTTP instead;
// --handshake ends each connection after its handshake.
#include "ssl/cert.h"
#include "ssl/sslcache.h"
#include "ssl/sslconn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

static int g_sends;
static double g_io;  // seconds spent in the callbacks, waiting on the socket

struct IoTimer {
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    ~IoTimer() { g_io += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); }
};

static void Receive(int *io, uintptr_t sock, unsigned char *buffer, int length, uintptr_t)
{
    IoTimer timer;
    int got = 0;
    while (got < length) {
        ssize_t n = recv((int)sock, buffer + got, (size_t)(length - got), 0);
        if (n < 0) {
            *io = -1;
            return;
        }
        if (n == 0) break;
        got += (int)n;
    }
    *io = got;
}

static void Send(int *io, uintptr_t sock, unsigned char *buffer, int length, uintptr_t)
{
    IoTimer timer;
    g_sends++;
    int sent = 0;
    while (sent < length) {
        ssize_t n = send((int)sock, buffer + sent, (size_t)(length - sent), MSG_NOSIGNAL);
        if (n <= 0) {
            *io = -1;
            return;
        }
        sent += (int)n;
    }
    *io = sent;
}

static double g_inside;  // seconds spent in library calls, callbacks included

template <typename F>
static int Timed(F f)
{
    auto t0 = std::chrono::steady_clock::now();
    int r = f();
    g_inside += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: ssl2_client_tool PORT SERVERNAME [CONNECTIONS] [--quiet]\n");
        return 2;
    }
    int port = atoi(argv[1]);
    const char *name = argv[2];
    int connections = argc > 3 ? atoi(argv[3]) : 1;
    bool quiet = false, fresh = false, plain = false, only = false;
    for (int i = 4; i < argc; i++) {
        quiet |= strcmp(argv[i], "--quiet") == 0;
        fresh |= strcmp(argv[i], "--fresh") == 0;
        plain |= strcmp(argv[i], "--plain") == 0;
        only |= strcmp(argv[i], "--handshake") == 0;
    }
    SSL_SetIOCallbacks(Receive, Send);
    if (SSL_Init(32) != 0) return 1;
    // The program trusts its roots at start-up; the tool does the same.
    if (Cert_InitTrustedRoots() != 0) return 1;
    auto start = std::chrono::steady_clock::now();
    int failures = 0;
    for (int i = 0; i < connections; i++) {
        int sock = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons((uint16_t)port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(sock, (sockaddr *)&addr, sizeof addr) != 0) {
            printf("connect failed\n");
            return 1;
        }
        if (plain) {
            static const char request[] = "GET / HTTP/1.0\r\n\r\n";
            send(sock, request, strlen(request), MSG_NOSIGNAL);
            static char buffer[65536];
            long body = 0;
            ssize_t n;
            while ((n = recv(sock, buffer, sizeof buffer, 0)) > 0) body += n;
            if (!quiet) printf("plain bytes %ld\n", body);
            close(sock);
            continue;
        }
        SSL_Connection *c = SSL_New();
        SSL_SetServerName(c, name);
        SSL_SetSocket(c, (uintptr_t)sock);
        g_sends = 0;
        int r = 0;
        while ((r = Timed([&] { return SSL_Handshake(c); })) == 0) {
        }
        // A resumed handshake sends CLIENT-HELLO and CLIENT-FINISHED only.
        bool resumed = r == SSL_DONE && g_sends == 2;
        long body = 0;
        std::string head;
        if (r == SSL_DONE && !only) {
            static const char request[] = "GET / HTTP/1.0\r\n\r\n";
            int status = 0;
            while (status == 0)
                Timed([&] {
                    return SSL_SendData(&status, c, (const unsigned char *)request, (int)strlen(request));
                });
            unsigned char buffer[4096];
            for (;;) {
                status = 0;
                int n = 0;
                while (status == 0)
                    n = Timed([&] { return SSL_ReceiveData(&status, c, buffer, (int)sizeof buffer); });
                if (status != SSL_DONE || n == 0) break;
                if (head.size() < 200) head.append((const char *)buffer, (size_t)n);
                body += n;
            }
            if (status == SSL_FAILED) r = SSL_FAILED;
        }
        if (r != SSL_DONE) failures++;
        if (!quiet || r != SSL_DONE) {
            std::string first = head.substr(0, head.find("\r\n"));
            // One line a connection: the text's line ends become "|".
            std::string error = r == SSL_DONE ? "" : SSL_GetErrorText(0);
            for (char &ch : error) {
                if (ch == '\r' || ch == '\n') ch = '|';
            }
            printf("handshake %d resumed %d bytes %ld status-line \"%s\" error \"%s\"\n", r,
                   resumed ? 1 : 0, body, first.c_str(), error.c_str());
        }
        SSL_Destroy(c);
        close(sock);
        if (fresh) SSL_CacheClearAll();
    }
    double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The library's own work: its calls without the socket waits.
    printf("connections %d failures %d seconds %.6f inside %.6f\n", connections, failures, total,
           g_inside - g_io);
    SSL_CacheFree();
    return 0;
}
