/* A plain C host: includes the public header, calls every export through the
 * shared library, and checks the results a host relies on. */
#include <stdio.h>
#include <string.h>

#include "VeskData.h"
#include "support/c_check.h"


static void put16(unsigned char *p, unsigned v) { p[0] = (unsigned char)(v >> 8); p[1] = (unsigned char)v; }
static void put32(unsigned char *p, unsigned long v) {
    put16(p, (unsigned)(v >> 16));
    put16(p + 2, (unsigned)(v & 0xFFFF));
}

int main(int argc, char **argv) {
    /* An empty data file: header, N = 0, two zero bytes. */
    unsigned char file[80];
    const char *path = argc > 1 ? argv[1] : "c_host_fixture.dat";
    FILE *f;
    ColorEntry colors[2], back[2];
    int32_t tag = 0, records = -1, count = -1, version = -1, y0, m0, y1, m1;
    int32_t values[2] = {100, -200}, got[2] = {0, 0};

    memset(file, 0, sizeof file);
    put32(file + 36, 0);
    put16(file + 76, 0);
    f = fopen(path, "wb");
    if (!f) return 2;
    fwrite(file, 1, sizeof file, f);
    fclose(f);

    CHECK(sizeof(ColorEntry) == 300);
    CHECK(VeskCount(&records, &count) == VESK_E_NOT_OPEN);
    CHECK(VeskOpen(path, 1) == VESK_OK);
    memset(colors, 0, sizeof colors);
    strcpy(colors[0].name, "Red");
    strcpy(colors[1].name, "Green");
    colors[1].long0 = -1;
    CHECK(VeskColorSet(77, 2, colors) == VESK_OK);
    CHECK(VeskDataSet(2024, 2, values) == VESK_OK);
    CHECK(VeskClose(1) == VESK_OK);

    CHECK(VeskOpen(path, 0) == VESK_OK);
    CHECK(VeskVersion(&version) == VESK_OK && version == 0);
    CHECK(VeskCount(&records, &count) == VESK_OK && records == 1 && count == 2);
    CHECK(VeskLimit(&y0, &m0, &y1, &m1) == VESK_OK && y0 == 2024 && m0 == 2 && y1 == 2024 && m1 == 2);
    CHECK(VeskColorGet(&tag, back) == VESK_OK && tag == 77);
    CHECK(strcmp(back[0].name, "Red") == 0 && strcmp(back[1].name, "Green") == 0);
    CHECK(back[1].long0 == -1);
    CHECK(VeskDataGet(2024, 2, got) == VESK_OK && got[0] == 100 && got[1] == -200);
    CHECK(VeskDataDelete(2024, 2) == VESK_E_READ_ONLY);
    CHECK(VeskClose(0) == VESK_OK);
    remove(path);
    {
        char old[1024];
        snprintf(old, sizeof old, "%s.old", path);
        remove(old);
    }
    if (failures == 0) printf("c host: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
