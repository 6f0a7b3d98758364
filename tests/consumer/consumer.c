/* Writes an empty data file, fills it through the installed library, saves
 * and reads it back. Exit 0 when everything reads back as written. */
#include <stdio.h>
#include <string.h>

#include <VeskData.h>

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : "consumer.vsk";
    unsigned char empty[80];
    ColorEntry color;
    int32_t value = 42, got = 0, records = 0, colors = 0;
    FILE *f = fopen(path, "wb");
    if (f == NULL) return 2;
    memset(empty, 0, sizeof empty);
    fwrite(empty, 1, sizeof empty, f);
    fclose(f);

    memset(&color, 0, sizeof color);
    strcpy(color.name, "Red");
    if (VeskOpen(path, 1) != VESK_OK || VeskColorSet(1, 1, &color) != VESK_OK ||
        VeskDataSet(2026, 12, &value) != VESK_OK || VeskClose(1) != VESK_OK) {
        return 3;
    }
    if (VeskOpen(path, 0) != VESK_OK || VeskCount(&records, &colors) != VESK_OK ||
        VeskDataGet(2026, 12, &got) != VESK_OK || VeskClose(0) != VESK_OK) {
        return 4;
    }
    if (records != 1 || colors != 1 || got != 42) return 5;
    printf("consumer: read back %d\n", (int)got);
    return 0;
}
