/*
 * Passes the command line to cdsso_key_gen, whose result becomes the exit status.
 */
#include "cdsso_key_gen/cdsso_key_gen.h"

int main(int argc, char** argv) { return cdsso_key_gen(argc, argv); }
