/* giflib's decode of the same file from memory, in blocks of 4096 bytes
   through its read callback, timed in-process: prints "ms-per-decode".
   giflib_bench FILE REPEATS */
#include <gif_lib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Times DGifOpen and DGifSlurp on a file held in memory, with Feed handing giflib the bytes from a
   Source that main starts afresh for every repeat, and prints the shortest time. */
struct Source { const unsigned char *data; size_t size, at; };

/* Gives the least of what was asked for, 4096 and what is left, so at never passes size and the
   subtraction cannot wrap; at the end of the data it returns 0. */
static int Feed(GifFileType *gif, GifByteType *out, int want)
{
    struct Source *s = gif->UserData;
    size_t n = (size_t)want;
    if (n > 4096) n = 4096;
    if (n > s->size - s->at) n = s->size - s->at;
    memcpy(out, s->data + s->at, n);
    s->at += n;
    return (int)n;
}

/* The monotonic clock is not moved by changes to the system time. */
static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

int main(int argc, char **argv)
{
    if (argc < 3) return 2;
    FILE *f = fopen(argv[1], "rb");
    if (!f) return 2;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char *data = malloc((size_t)size);
    if (fread(data, 1, (size_t)size, f) != (size_t)size) return 2;
    fclose(f);
    double best = 1e30;
    for (int r = 0; r < atoi(argv[2]); r++) {
        struct Source s = {data, (size_t)size, 0};
        int error = 0;
        double start = Now();
        /* Opening already reads the header through Feed, so it is timed with the decoding; closing
           is not. */
        GifFileType *gif = DGifOpen(&s, Feed, &error);
        if (!gif || DGifSlurp(gif) != GIF_OK) {
            /* Without a gif object only the error variable can tell the reason. */
            fprintf(stderr, "giflib_bench: error %d\n", gif ? gif->Error : error);
            return 1;
        }
        double ms = Now() - start;
        DGifCloseFile(gif, &error);
        if (ms < best) best = ms;
    }
    printf("%.3f\n", best);
    free(data);
    return 0;
}
