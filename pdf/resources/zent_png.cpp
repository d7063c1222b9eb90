// Png reader.
#include "pdf/resources/zent_image.h"

int zentReadPng(ZentContext* ctx, int slot, const char* path, const char* option, int value) {
    (void)ctx;
    (void)slot;
    (void)path;
    (void)option;
    (void)value;
    return -1;
}
