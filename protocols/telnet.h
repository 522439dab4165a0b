// The telnet, rlogin and tn3270 hand-off to the telnet program.
#ifndef CORVEX_PROTOCOLS_TELNET_H
#define CORVEX_PROTOCOLS_TELNET_H

#include <stdint.h>

struct Request;
struct LoadContext;

// Direct handler of "telnet", "rlogin" and "tn3270": a load result.
int32_t Telnet_Load(Request *request, LoadContext *window);
// Runs the telnet program for "[user@]host[:port]", or tells the user how
// to connect; 29999.
int32_t Telnet_Launch(const char *scheme, const char *hostText);
// 1 when the text may go into a telnet command line: a host of letters,
// digits, '.', '-', '_' with an optional ':' and digits; a user of letters,
// digits, '.', '-', '_'. Neither may be empty or begin with '-'.
int Telnet_IsSafeHost(const char *host);
int Telnet_IsSafeUser(const char *user);

#endif
